#include "host/single_instance.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(SingleInstance, SecondClaimHandsItsStartToTheFirst)
{
    testing_support::TempDir dir;
    auto folder = dir.path() / "run";
    auto first = host::SingleInstance::claim(folder, "org.example.app", {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role(), host::SingleInstance::Role::Primary);

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto second = std::async(std::launch::async, [&] {
        return host::SingleInstance::claim(folder, "org.example.app", {{"panel", "--x", "é"}, "/somewhere"});
    });
    std::optional<host::SecondStart> got;
    for (int i = 0; i < 200 && !got; ++i) {
        got = first->accept_one();
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->args, (std::vector<std::string> {"panel", "--x", "é"}));
    EXPECT_EQ(got->cwd, "/somewhere");
    auto handed = second.get();
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(handed->role(), host::SingleInstance::Role::HandedOver);
}

TEST(SingleInstance, ClaimAfterTheFirstEndedIsPrimaryAgain)
{
    testing_support::TempDir dir;
    {
        auto first = host::SingleInstance::claim(dir.path(), "org.example.app", {});
        ASSERT_TRUE(first);
        ASSERT_EQ(first->role(), host::SingleInstance::Role::Primary);
    }
    // The socket file of the first is still there; the lock is not.
    auto again = host::SingleInstance::claim(dir.path(), "org.example.app", {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->role(), host::SingleInstance::Role::Primary);
}

TEST(SingleInstance, FolderOpenToOthersIsClosed)
{
    testing_support::TempDir dir;
    auto folder = dir.path() / "open";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    auto first = host::SingleInstance::claim(folder, "org.example.app", {});
    ASSERT_TRUE(first) << first.error();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, NothingWaitingGivesNothing)
{
    testing_support::TempDir dir;
    auto first = host::SingleInstance::claim(dir.path(), "org.example.app", {});
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->accept_one());
}

TEST(SingleInstance, MalformedHandOversAreRefusedAndTheNextOneIsTaken)
{
    testing_support::TempDir dir;
    auto first = host::SingleInstance::claim(dir.path(), "org.example.app", {});
    ASSERT_TRUE(first);
    auto send = [&](std::string const& text) {
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        auto path = (dir.path() / "org.example.app.sock").string();
        std::copy(path.begin(), path.end(), addr.sun_path);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr const*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        auto got = first->accept_one();
        ::close(fd);
        return got;
    };
    for (std::string const& text : {std::string("not json\n"), std::string("[\"args\"]\n"),
             "{\"args\":" + std::string(200, '[') + std::string(200, ']') + "}\n"})
        EXPECT_FALSE(send(text)) << text;
    auto taken = send(R"({"args":["panel",1,"--x"],"cwd":"/here"})" "\n");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->args, (std::vector<std::string> {"panel", "--x"}));
    EXPECT_EQ(taken->cwd, "/here");
}

}
