// portable: built and tested for Windows too
#include "mc/safe_write.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
using Kind = mc::SettingsRead::Kind;

namespace {

os::Path side(os::Path const& p, std::string_view suffix) { return mc::append_to_file_name(p, suffix); }

}

TEST(SafeWrite, NewFileGetsItsFoldersAndNoBackup)
{
    TempDir dir;
    auto path = dir / "config/deep/iris.properties";
    ASSERT_TRUE(mc::write_settings_file(path, "config/deep/iris.properties", std::nullopt, "enableShaders=true\n"));
    EXPECT_EQ(read_bytes(path), "enableShaders=true\n");
    EXPECT_FALSE(path_exists(side(path, ".setup-backup")));
    EXPECT_FALSE(path_exists(side(path, ".setup-tmp")));
}

TEST(SafeWrite, FirstChangeIsBackedUpOnceAndNeverAgain)
{
    TempDir dir;
    auto path = dir / "options.txt";
    write_bytes(path, "player's own\r\n");

    ASSERT_TRUE(mc::write_settings_file(path, "options.txt", "player's own\r\n", "first change\r\n"));
    EXPECT_EQ(read_bytes(path), "first change\r\n");
    EXPECT_EQ(read_bytes(side(path, ".setup-backup")), "player's own\r\n");

    // The player edits the file between runs; the second change must not touch the first backup.
    write_bytes(path, "edited by hand\r\n");
    ASSERT_TRUE(mc::write_settings_file(path, "options.txt", "edited by hand\r\n", "second change\r\n"));
    EXPECT_EQ(read_bytes(path), "second change\r\n");
    EXPECT_EQ(read_bytes(side(path, ".setup-backup")), "player's own\r\n");
    EXPECT_FALSE(path_exists(side(path, ".setup-backup-latest")));
}

TEST(SafeWrite, LatestBackupFollowsEveryChange)
{
    TempDir dir;
    auto path = dir / "launcher_profiles.json";
    write_bytes(path, "v1");
    ASSERT_TRUE(mc::write_settings_file(path, "launcher_profiles.json", "v1", "v2", mc::LatestBackup::Yes));
    ASSERT_TRUE(mc::write_settings_file(path, "launcher_profiles.json", "v2", "v3", mc::LatestBackup::Yes));
    EXPECT_EQ(read_bytes(path), "v3");
    EXPECT_EQ(read_bytes(side(path, ".setup-backup")), "v1");
    EXPECT_EQ(read_bytes(side(path, ".setup-backup-latest")), "v2");
}

TEST(SafeWrite, LeftoverTempFileFromACrashIsReused)
{
    TempDir dir;
    auto path = dir / "servers.dat";
    write_bytes(path, "old");
    write_bytes(side(path, ".setup-tmp"), "half of an earlier write that was cut off");
    ASSERT_TRUE(mc::write_settings_file(path, "servers.dat", "old", "new"));
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_FALSE(path_exists(side(path, ".setup-tmp")));
}

TEST(SafeWrite, BackupNameTakenByAFolderFailsAndChangesNothing)
{
    TempDir dir;
    auto path = dir / "options.txt";
    write_bytes(path, "old");
    std::filesystem::create_directory(side(path, ".setup-backup"));

    auto result = mc::write_settings_file(path, "options.txt", "old", "new");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("options.txt: ")) << result.error();
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_FALSE(path_exists(side(path, ".setup-tmp")));
    EXPECT_TRUE(std::filesystem::is_directory(side(path, ".setup-backup")));
}

TEST(SafeWrite, TempNameTakenByAFolderFailsAndRemovesTheNewBackup)
{
    TempDir dir;
    auto path = dir / "options.txt";
    write_bytes(path, "old");
    write_bytes(side(path, ".setup-tmp") / "blocker", "x");

    auto result = mc::write_settings_file(path, "options.txt", "old", "new");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("options.txt: ")) << result.error();
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_FALSE(path_exists(side(path, ".setup-backup")));
}

TEST(SafeWrite, ParentThatIsAFileFailsBeforeAnythingIsTouched)
{
    TempDir dir;
    write_bytes(dir / "config", "not a folder");
    auto result = mc::write_settings_file(dir / "config/sodium-options.json", "config/sodium-options.json", std::nullopt, "{}");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("config/sodium-options.json: ")) << result.error();
    EXPECT_EQ(read_bytes(dir / "config"), "not a folder");
}

TEST(SafeWrite, FailedRenameLeavesTheOldFileByteForByte)
{
    TempDir dir;
    auto path = dir / "options.txt";
    std::string const old = std::string("old\0bytes\r\n", 11);
#ifdef _WIN32
    // The game holds the file open without letting others delete it: the rename cannot replace it.
    write_bytes(path, old);
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto result = mc::write_settings_file(path, "options.txt", old, "new");
    CloseHandle(held);
#else
    // A folder in the way of the rename stands in for the held file.
    write_bytes(path / "inside", old);
    auto result = mc::write_settings_file(path, "options.txt", old, "new");
    path = path / "inside";
#endif
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("options.txt: ")) << result.error();
    EXPECT_GT(result.error().size(), std::string_view("options.txt: ").size());
    EXPECT_EQ(read_bytes(path), old);
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-tmp"));
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-backup"));
}

TEST(SafeWrite, ReadOutcomes)
{
    TempDir dir;
    EXPECT_EQ(mc::read_settings_file(dir / "missing.txt", "missing.txt").kind, Kind::Absent);
    EXPECT_EQ(mc::read_settings_file(dir / "no/such/folder.txt", "x").kind, Kind::Absent);

    write_bytes(dir / "bom.txt", "\xEF\xBB\xBFkey:value\r\n");
    auto bom = mc::read_settings_file(dir / "bom.txt", "bom.txt");
    EXPECT_EQ(bom.kind, Kind::Text);
    EXPECT_EQ(bom.value, "\xEF\xBB\xBFkey:value\r\n");

    write_bytes(dir / "latin1.txt", "caf\xE9");
    auto latin1 = mc::read_settings_file(dir / "latin1.txt", "config/latin1.txt");
    EXPECT_EQ(latin1.kind, Kind::Unusable);
    EXPECT_EQ(latin1.value, "config/latin1.txt");

    std::filesystem::create_directory(dir / "folder.txt");
    EXPECT_EQ(mc::read_settings_file(dir / "folder.txt", "folder.txt").kind, Kind::Unusable);
}

TEST(SafeWrite, FourMebibytesAreReadAndOneByteMoreIsUnusable)
{
    TempDir dir;
    std::string exact(mc::settings_file_limit, 'a');
    write_bytes(dir / "exact.txt", exact);
    auto read = mc::read_settings_file(dir / "exact.txt", "exact.txt");
    ASSERT_EQ(read.kind, Kind::Text);
    EXPECT_EQ(read.value.size(), mc::settings_file_limit);

    write_bytes(dir / "over.txt", exact + "a");
    auto over = mc::read_settings_file(dir / "over.txt", "over.txt");
    EXPECT_EQ(over.kind, Kind::Unusable);
    EXPECT_EQ(over.value, "over.txt");
}

#ifndef _WIN32
TEST(SafeWrite, LinkToNothingIsAbsentAndLinkLoopIsUnusable)
{
    TempDir dir;
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.txt");
    EXPECT_EQ(mc::read_settings_file(dir / "dangling.txt", "dangling.txt").kind, Kind::Absent);
    std::filesystem::create_symlink(dir / "loop.txt", dir / "loop.txt");
    EXPECT_EQ(mc::read_settings_file(dir / "loop.txt", "loop.txt").kind, Kind::Unusable);
}

// A full disk, as the write sees it: the file-size limit of the process makes every write past it fail.
TEST(SafeWrite, FullDiskLeavesTheOldFileAndNoSideFiles)
{
    TempDir dir;
    auto path = dir / "options.txt";
    write_bytes(path, "old");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 1024, 1024 };
        setrlimit(RLIMIT_FSIZE, &limit);
        auto result = mc::write_settings_file(path, "options.txt", "old", std::string(64 * 1024, 'n'));
        _exit(result ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_FALSE(path_exists(side(path, ".setup-tmp")));
    EXPECT_FALSE(path_exists(side(path, ".setup-backup")));
}

// A crash at any point of a write leaves the old or the new content, never a mix.
TEST(SafeWrite, KilledMidWriteLeavesOldOrNewContent)
{
    TempDir dir;
    auto path = dir / "options.txt";
    std::string const a(512 * 1024, 'a'), b(512 * 1024, 'b');
    write_bytes(path, a);
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (bool flip = false;; flip = !flip)
                (void)mc::write_settings_file(path, "options.txt", flip ? b : a, flip ? a : b);
        }
        // The first rounds stop the child while it may still be making the backup.
        usleep(static_cast<useconds_t>(round < 4 ? 100 + round * 300 : round * 3000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::string now = read_bytes(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        if (path_exists(side(path, ".setup-backup")))
            EXPECT_EQ(read_bytes(side(path, ".setup-backup")), a) << "round " << round;
        // The next write cleans up after the crash.
        ASSERT_TRUE(mc::write_settings_file(path, "options.txt", now, a));
        EXPECT_FALSE(path_exists(side(path, ".setup-tmp")));
    }
    EXPECT_EQ(read_bytes(side(path, ".setup-backup")), a);
}
#endif
