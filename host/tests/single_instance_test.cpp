/*
 * Checks that the first claim on a folder becomes the primary and that later starts are handed to
 * it over a Unix socket. The primary reads hand-overs in the GLib main context of the test's
 * thread, so later claims run on threads of their own while the test turns that context. Each
 * helper gives back a future, and the loop runs until it is ready. Other tests cover the folder's
 * mode and owner, and clients that stay silent or send bad data.
 */
#include "host/single_instance.hpp"

#include "testing/nobody.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testing_support::TempDir;

// Runs this thread's GLib main context until `done` holds: the hand-overs are read there, and work on
// other threads wakes the context when it ends.
template<class Done>
void run_until(Done done)
{
    // Each iteration blocks until something happens, so whatever makes the condition true must
    // also wake the context. The condition is tested first, so one that already holds costs no
    // wait.
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

template<class T>
bool ready(std::future<T> const& f)
{
    // A wait of zero only polls, so the loop is never held up here.
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Runs fn on a thread of its own; the main context is woken once the answer is ready, never before.
template<class F>
auto on_thread(F fn) -> std::future<decltype(fn())>
{
    // The future comes from a promise, not std::async, whose future would block in its destructor
    // until the thread ended.
    auto promise = std::make_shared<std::promise<decltype(fn())>>();
    auto future = promise->get_future();
    std::thread([promise, fn = std::move(fn)]() mutable {
        // The value must be set before the wakeup. The other way round, the loop could wake, find
        // nothing ready and block again with no further wakeup to come.
        promise->set_value(fn());
        g_main_context_wakeup(nullptr);
    }).detach();
    return future;
}

// A later start handing `start` over.
std::future<std::expected<host::SingleInstance, std::string>> second_start(std::filesystem::path const& folder,
    host::SecondStart start)
{
    // Folder and start are captured by value, since the detached thread may outlive the caller's
    // arguments. Claiming on the test's own thread would leave nobody to turn the loop that reads
    // the hand-over.
    return on_thread([folder, start] { return host::SingleInstance::claim(folder, "org.example.app", start); });
}

// A client of the socket that sends raw bytes and reads until the other side closes; it answers what it
// read.
std::future<std::string> raw_client(std::filesystem::path const& folder, std::string text)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the path copied in below ends with a terminator.
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    auto path = (folder / "org.example.app.sock").string();
    std::copy(path.begin(), path.end(), addr.sun_path);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr const*>(&addr), sizeof addr), 0);
    // Sent from the test's thread before the loop turns, so the text has to fit into the socket's
    // buffer; otherwise this call would wait for a reader that cannot run.
    EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    // The thread takes over the descriptor and closes it.
    return on_thread([fd] {
        std::string answer;
        char buffer[256];
        // Ends when the other side closes or on an error, so a dropped client yields an empty
        // string.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
            // An answer is one line, so there is no need to wait for the close after it.
            if (answer.ends_with('\n')) break;
        }
        ::close(fd);
        return answer;
    });
}

TEST(SingleInstance, SecondClaimHandsItsStartToTheFirst)
{
    TempDir dir;
    // Not created here: the claim has to make the folder itself.
    auto folder = dir.path() / "run";
    auto first = host::SingleInstance::claim(folder, "org.example.app", {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role(), host::SingleInstance::Role::Primary);
    // Filled by the callback while this thread turns the loop, so it needs no lock.
    std::vector<host::SecondStart> got;
    first->watch([&](host::SecondStart start) { got.push_back(std::move(start)); });

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto second = second_start(folder, {{"panel", "--x", "é"}, "/somewhere"});
    run_until([&] { return ready(second); });
    // Looked at as soon as the second claim has returned, so the start must have reached the
    // callback by then.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, (std::vector<std::string> {"panel", "--x", "é"}));
    EXPECT_EQ(got[0].cwd, "/somewhere");
    auto handed = second.get();
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(handed->role(), host::SingleInstance::Role::HandedOver);
}

TEST(SingleInstance, ClaimAfterTheFirstEndedIsPrimaryAgain)
{
    TempDir dir;
    {
        // The inner scope destroys the first instance before the second claim is made.
        auto first = host::SingleInstance::claim(dir.path(), "org.example.app", {});
        ASSERT_TRUE(first);
        ASSERT_EQ(first->role(), host::SingleInstance::Role::Primary);
        first->watch([](host::SecondStart) { });
    }
    // The socket file of the first is still there; the lock is not.
    auto again = host::SingleInstance::claim(dir.path(), "org.example.app", {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->role(), host::SingleInstance::Role::Primary);
}

TEST(SingleInstance, OwnFolderOpenToOthersIsClosed)
{
    TempDir dir;
    auto folder = dir.path() / "open";
    // The umask cuts the mode given to mkdir, for example from 0777 to 0755, so chmod sets it
    // again in full.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    auto first = host::SingleInstance::claim(folder, "org.example.app", {});
    ASSERT_TRUE(first) << first.error();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // A folder of the user's own is narrowed to 0700 and used, not refused.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The session's runtime folder is the session's: the program keeps to a folder of its own inside it.
TEST(SingleInstance, TheRuntimeFolderItselfIsLeftAsItIs)
{
    TempDir dir;
    auto runtime = dir.path() / "runtime";
    // 0755 differs from the 0700 the program gives its own folder, so a change to the outer folder
    // would show.
    ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
    ::chmod(runtime.c_str(), 0755);
    testing_support::ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", runtime.string());
    // Reads the variable set just above, so the order matters.
    auto folder = host::runtime_folder("org.example.app");
    EXPECT_EQ(folder, runtime / "org.example.app");
    auto first = host::SingleInstance::claim(folder, "org.example.app", {});
    ASSERT_TRUE(first) << first.error();
    struct stat st {};
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Whoever can put something at the folder's name could stand in for the running program.
TEST(SingleInstance, AFolderThatIsALinkOrAnotherUsersIsRefused)
{
    TempDir dir;
    // The link's target is the user's own, which leaves the link itself as the only ground for
    // refusal.
    auto ours = dir.path() / "ours";
    ASSERT_EQ(::mkdir(ours.c_str(), 0755), 0);
    ::chmod(ours.c_str(), 0755);
    auto link = dir.path() / "link";
    std::filesystem::create_directory_symlink(ours, link);
    auto refused = host::SingleInstance::claim(link, "org.example.app", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), link.string() + " is a link, not a folder");
    struct stat st {};
    ASSERT_EQ(::stat(ours.c_str(), &st), 0);
    // The target keeps its mode and gets no lock file, so the refusal comes before anything is
    // changed through the link.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(std::filesystem::exists(ours / "org.example.app.lock"));

    // Without a second user to give a folder to, the test ends here as skipped; the link part has
    // already run.
    auto const other = testing_support::nobody();
    if (!other)
        GTEST_SKIP() << "needs root, to hand a folder to another user";
    auto theirs = dir.path() / "theirs";
    // The mode is already 0700, so only the owner can be what is refused.
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), other->uid, other->gid), 0);
    auto foreign = host::SingleInstance::claim(theirs, "org.example.app", {});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), theirs.string() + " belongs to someone else");
    EXPECT_FALSE(std::filesystem::exists(theirs / "org.example.app.lock"));
}

// A client that connects and says nothing holds up nobody: the next start is taken while it waits.
TEST(SingleInstance, ASilentClientHoldsUpNothing)
{
    TempDir dir;
    auto first = host::SingleInstance::claim(dir.path(), "org.example.app", {});
    ASSERT_TRUE(first);
    std::vector<host::SecondStart> got;
    first->watch([&](host::SecondStart start) { got.push_back(std::move(start)); });

    int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    auto path = (dir.path() / "org.example.app.sock").string();
    std::copy(path.begin(), path.end(), addr.sun_path);
    // Connects before the second start does, so the silent client is ahead of it in the queue.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr const*>(&addr), sizeof addr), 0);

    auto second = second_start(dir.path(), {{"panel"}, "/here"});
    run_until([&] { return ready(second); });
    ASSERT_TRUE(second.get());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/here");
    // Nothing gave up on the silent client to make way for the later start: it is still connected.
    char byte = 0;
    // Cleared so that the check below cannot read a value left by an earlier call.
    errno = 0;
    // A closed connection would return 0 here. An open one with nothing to read returns -1 with
    // EAGAIN.
    EXPECT_EQ(::recv(silent, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    ::close(silent);
}

TEST(SingleInstance, MalformedHandOversAreDroppedUnansweredAndTheNextOneIsTaken)
{
    TempDir dir;
    auto first = host::SingleInstance::claim(dir.path(), "org.example.app", {});
    ASSERT_TRUE(first);
    std::vector<host::SecondStart> got;
    first->watch([&](host::SecondStart start) { got.push_back(std::move(start)); });

    // The last two are well-formed JSON and are dropped all the same: one is nested 200 levels
    // deep inside args, the other is 71694 bytes long.
    for (std::string const& text : {std::string("not json\n"), std::string("[\"args\"]\n"),
             "{\"args\":" + std::string(200, '[') + std::string(200, ']') + "}\n",
             "{\"args\":[\"" + std::string(70 * 1024, 'x') + "\"]}\n"}) {
        auto answer = raw_client(dir.path(), text);
        run_until([&] { return ready(answer); });
        // Empty means the connection was closed without an answer.
        EXPECT_EQ(answer.get(), "") << text.substr(0, 40);
    }
    EXPECT_TRUE(got.empty());
    // The newline is a separate literal because a raw string would keep the backslash and the n as
    // two characters.
    auto taken = raw_client(dir.path(), R"({"args":["panel",1,"--x"],"cwd":"/here"})" "\n");
    // Waits for the answer and the callback both, so the test does not depend on which comes
    // first.
    run_until([&] { return ready(taken) && !got.empty(); });
    EXPECT_EQ(taken.get(), "ok\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, (std::vector<std::string> {"panel", "--x"}));
    EXPECT_EQ(got[0].cwd, "/here");
}

}
