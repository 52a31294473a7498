/*
 * Checks how mc::write_settings_file replaces a file and how mc::read_settings_file sorts what it
 * finds into absent, text or unusable. A write is given the path, the name to show in errors, the
 * content the file had (std::nullopt for none) and the new content. It works with side files next
 * to the target: .setup-tmp, the first backup .setup-backup and, on request, .setup-backup-latest.
 * The tests look at the target and these names after success, failure and a kill.
 */
#include "mc/safe_write.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include "testing/forked_child.hpp"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
using Kind = mc::SettingsRead::Kind;

namespace {

// Side files sit in the target's own folder: options.txt with ".setup-tmp" gives
// options.txt.setup-tmp.
os::Path side(os::Path const& p, std::string_view suffix) { return mc::append_to_file_name(p, suffix); }

}

TEST(SafeWrite, NewFileGetsItsFoldersAndNoBackup)
{
    TempDir dir;
    auto path = dir / "config/deep/iris.properties";
    // std::nullopt says there was no file before, so there is nothing to back up. The write itself
    // has to make both config and config/deep.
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
    // The latest backup was not asked for, so two changes leave just the first one.
    EXPECT_FALSE(path_exists(side(path, ".setup-backup-latest")));
}

TEST(SafeWrite, LatestBackupFollowsEveryChange)
{
    TempDir dir;
    auto path = dir / "launcher_profiles.json";
    write_bytes(path, "v1");
    // After this write both backups hold v1. The next one moves the latest backup on to v2 and
    // leaves the first at v1.
    ASSERT_TRUE(mc::write_settings_file(path, "launcher_profiles.json", "v1", "v2", mc::LatestBackup::Yes));
    ASSERT_TRUE(mc::write_settings_file(path, "launcher_profiles.json", "v2", "v3", mc::LatestBackup::Yes));
    EXPECT_EQ(read_bytes(path), "v3");
    EXPECT_EQ(read_bytes(side(path, ".setup-backup")), "v1");
    EXPECT_EQ(read_bytes(side(path, ".setup-backup-latest")), "v2");
}

// Whatever stands at a side file's name, the write never goes through it: a link there leaves its target
// as it was, a folder there stops the write (or, at the convenience backup, is passed over), and a file
// left by a crash is replaced.
TEST(SafeWrite, SideNamesTakenByALinkAFolderOrAFile)
{
    enum class Planted { Link, Folder, File };
    enum class Outcome { Written, Refused };
    struct Case {
        std::string_view suffix;
        Planted planted;
        Outcome outcome;
    };
    // A link or an old file at the temporary or latest name gives way to the new one. At
    // .setup-backup a plain file counts as the first backup and is kept, but a link or a folder
    // refuses the write, since the old text would otherwise be replaced without a first backup.
    Case const cases[] = {
        { ".setup-tmp", Planted::Link, Outcome::Written },
        { ".setup-tmp", Planted::Folder, Outcome::Refused },
        { ".setup-tmp", Planted::File, Outcome::Written },
        { ".setup-backup-latest", Planted::Link, Outcome::Written },
        { ".setup-backup-latest", Planted::Folder, Outcome::Written },
        { ".setup-backup-latest", Planted::File, Outcome::Written },
        { ".setup-backup", Planted::Link, Outcome::Refused },
        { ".setup-backup", Planted::Folder, Outcome::Refused },
        { ".setup-backup", Planted::File, Outcome::Written },
    };
    for (auto const& c : cases) {
        // The enum is printed as its number, so ".setup-tmp planted 1" means the folder row.
        std::string const row = std::string(c.suffix) + " planted " + std::to_string(static_cast<int>(c.planted));
        TempDir dir;
        auto path = dir / "options.txt";
        auto planted = side(path, c.suffix);
        auto target = dir / "elsewhere.txt";
        write_bytes(path, "old");
        write_bytes(target, "not the game's");
        switch (c.planted) {
        case Planted::Link: {
            std::error_code error;
            std::filesystem::create_symlink(target, planted, error);
            if (error)
                continue; // a system without links has nothing to follow
            break;
        }
        case Planted::Folder:
            // The file inside keeps the folder from being empty, so a plain remove or a rename
            // cannot clear it out of the way.
            write_bytes(planted / "inside", "x");
            break;
        case Planted::File:
            write_bytes(planted, "left by a crash");
            break;
        }

        // Asking for the latest backup in each row makes the one call deal with all three side
        // names.
        auto result = mc::write_settings_file(path, "options.txt", "old", "new", mc::LatestBackup::Yes);
        EXPECT_EQ(read_bytes(target), "not the game's") << row;
        // symlink_status looks at the entry itself. If a planted link were renamed onto
        // options.txt, a check that follows links would see a regular file and miss it.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << row;
        if (c.outcome == Outcome::Refused) {
            ASSERT_FALSE(result) << row;
            EXPECT_TRUE(result.error().starts_with("options.txt: ")) << row << ": " << result.error();
            EXPECT_EQ(read_bytes(path), "old") << row;
            // A backup made by the failed write goes with it.
            if (c.suffix != ".setup-backup") {
                // Skipped where the planted link or folder itself occupies this name, which leaves
                // the row with a folder at .setup-tmp.
                EXPECT_FALSE(path_exists(side(path, ".setup-backup"))) << row;
            }
        } else {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // called on a successful result.
            ASSERT_TRUE(result) << row << ": " << result.error();
            EXPECT_EQ(read_bytes(path), "new") << row;
            EXPECT_FALSE(path_exists(side(path, ".setup-tmp"))) << row;
            // The first backup stays as it was found; a fresh one holds what the file held.
            EXPECT_EQ(read_bytes(side(path, ".setup-backup")),
                c.suffix == ".setup-backup" ? "left by a crash" : "old") << row;
            if (c.suffix == ".setup-backup-latest" && c.planted == Planted::Folder) {
                EXPECT_TRUE(std::filesystem::is_directory(planted)) << row;
            } else {
                EXPECT_EQ(read_bytes(side(path, ".setup-backup-latest")), "old") << row;
            }
        }
        if (c.planted == Planted::Folder) {
            EXPECT_TRUE(std::filesystem::is_directory(planted)) << row;
        }
    }
}

TEST(SafeWrite, ParentThatIsAFileFailsBeforeAnythingIsTouched)
{
    TempDir dir;
    write_bytes(dir / "config", "not a folder");
    // config is a file, so the target's folder cannot be made. The error has to start with the
    // name given as the second argument, not with the full path.
    auto result = mc::write_settings_file(dir / "config/sodium-options.json", "config/sodium-options.json", std::nullopt, "{}");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("config/sodium-options.json: ")) << result.error();
    EXPECT_EQ(read_bytes(dir / "config"), "not a folder");
}

TEST(SafeWrite, FailedRenameLeavesTheOldFileByteForByte)
{
    TempDir dir;
    auto path = dir / "options.txt";
    // The explicit length of 11 keeps the zero byte and what follows; built from the bare literal,
    // the string would end after "old".
    std::string const old = std::string("old\0bytes\r\n", 11);
#ifdef _WIN32
    // The game holds the file open without letting others delete it: the rename cannot replace it.
    write_bytes(path, old);
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto result = mc::write_settings_file(path, "options.txt", old, "new");
    // Closed before the assertions, because a failed ASSERT returns from the test and would leave
    // the handle open.
    CloseHandle(held);
#else
    // A folder in the way of the rename stands in for the held file.
    write_bytes(path / "inside", old);
    auto result = mc::write_settings_file(path, "options.txt", old, "new");
    // On this branch options.txt is a folder, so the byte check below is pointed at the file
    // inside it.
    path = path / "inside";
#endif
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("options.txt: ")) << result.error();
    // The prefix has 13 characters, so this asks for some reason after the name without fixing its
    // wording.
    EXPECT_GT(result.error().size(), std::string_view("options.txt: ").size());
    EXPECT_EQ(read_bytes(path), old);
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-tmp"));
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-backup"));
}

TEST(SafeWrite, ReadOutcomes)
{
    TempDir dir;
    EXPECT_EQ(mc::read_settings_file(dir / "missing.txt", "missing.txt").kind, Kind::Absent);
    // A missing parent folder counts the same as a missing file.
    EXPECT_EQ(mc::read_settings_file(dir / "no/such/folder.txt", "x").kind, Kind::Absent);

    write_bytes(dir / "bom.txt", "\xEF\xBB\xBFkey:value\r\n");
    auto bom = mc::read_settings_file(dir / "bom.txt", "bom.txt");
    EXPECT_EQ(bom.kind, Kind::Text);
    // The byte order mark stays in the value, so code that parses the text has to deal with it.
    EXPECT_EQ(bom.value, "\xEF\xBB\xBFkey:value\r\n");

    write_bytes(dir / "latin1.txt", "caf\xE9");
    // For an unusable file, value carries the display name instead of content. The name passed
    // here differs from the real path to show which of the two comes back.
    auto latin1 = mc::read_settings_file(dir / "latin1.txt", "config/latin1.txt");
    EXPECT_EQ(latin1.kind, Kind::Unusable);
    EXPECT_EQ(latin1.value, "config/latin1.txt");

    // A folder must not pass for a missing file, or a caller could take the name as free.
    std::filesystem::create_directory(dir / "folder.txt");
    EXPECT_EQ(mc::read_settings_file(dir / "folder.txt", "folder.txt").kind, Kind::Unusable);
}

TEST(SafeWrite, FourMebibytesAreReadAndOneByteMoreIsUnusable)
{
    TempDir dir;
    // The limit itself is still allowed. One byte more gives Unusable with the name in value, not
    // a text cut off at the limit.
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
// Following the first link ends at a missing file, so it reads as one. The second points to itself
// and cannot be resolved, which is an error and no proof that the file is absent.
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
    auto const end = testing_support::run_in_child([&] {
        // Ignoring the signal turns a write past the limit into an ordinary error; the default
        // action would end the child before it could return its code.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 1024, 1024 };
        setrlimit(RLIMIT_FSIZE, &limit);
        // The 3 bytes of the old text fit under the limit of 1024 and the 65536 new ones do not. A
        // first backup can therefore succeed before the write fails, and it must then be removed.
        // The child reports that failure as exit code 1, the expected result.
        auto result = mc::write_settings_file(path, "options.txt", "old", std::string(64 * 1024, 'n'));
        return result ? 0 : 1;
    });
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 1);
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_FALSE(path_exists(side(path, ".setup-tmp")));
    EXPECT_FALSE(path_exists(side(path, ".setup-backup")));
}

// A crash at any point of a write leaves the old or the new content, never a mix.
TEST(SafeWrite, KilledMidWriteLeavesOldOrNewContent)
{
    TempDir dir;
    auto path = dir / "options.txt";
    // With one repeated letter per text, a mix or a shortened file shows up in a plain comparison.
    // The size gives a kill more time to land inside a write.
    std::string const a(512 * 1024, 'a'), b(512 * 1024, 'b');
    write_bytes(path, a);
    // The waits are 100, 400, 700 and 1000 microseconds in rounds 0 to 3, then 12000, 15000, 18000
    // and 21000 in rounds 4 to 7.
    for (int round = 0; round < 8; ++round) {
        testing_support::ForkedChild child([&](auto const&) {
            // The child first replaces a with b, then b with a. The old content it passes is right
            // because the file holds a when a round starts.
            for (bool flip = false;; flip = !flip)
                (void)mc::write_settings_file(path, "options.txt", flip ? b : a, flip ? a : b);
            return 0;
        });
        ASSERT_TRUE(child.started());
        // The first rounds stop the child while it may still be making the backup.
        usleep(static_cast<useconds_t>(round < 4 ? 100 + round * 300 : round * 3000));
        child.kill_now();
        std::string now = read_bytes(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        // The kill may come before there is a backup, so its absence is accepted. If it exists, it
        // must be the whole of a.
        if (path_exists(side(path, ".setup-backup")))
            EXPECT_EQ(read_bytes(side(path, ".setup-backup")), a) << "round " << round;
        // The next write cleans up after the crash.
        ASSERT_TRUE(mc::write_settings_file(path, "options.txt", now, a));
        // The write above also puts a back, which the next round's child counts on.
        EXPECT_FALSE(path_exists(side(path, ".setup-tmp")));
    }
    // A kill can leave b in the file, and the write after it then passes b as the old content. The
    // backup can still be a only if it was in place before the file was first replaced.
    EXPECT_EQ(read_bytes(side(path, ".setup-backup")), a);
}
#endif
