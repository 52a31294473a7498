/*
 * Runs os::File and the free functions around it against real files, and checks the results by
 * separate means such as read_bytes, path_exists and std::filesystem. Failures are mostly compared
 * by ErrorKind, because callers branch on the kind while the text is meant for people. Several
 * tests depend on when a handle closes: some end a scope to release the file before the next step,
 * and one keeps a reader open on purpose. Links and pipes are tested outside Windows.
 */
#include "os/files.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

TEST(Files, CreateNewTellsAPlainFileFromAnythingElseInTheWay)
{
    TempDir dir;
    write_bytes(dir / "taken", "x");
    std::filesystem::create_directory(dir / "folder");

    auto fresh = os::File::open(dir / "fresh", os::File::Mode::CreateNew);
    ASSERT_TRUE(fresh) << fresh.error().text;
    // Writing, flushing and closing are checked one by one, since a system may report a failed
    // write only at a later step.
    ASSERT_TRUE(fresh->write_all("new"));
    ASSERT_TRUE(fresh->flush());
    ASSERT_TRUE(fresh->close());
    EXPECT_EQ(read_bytes(dir / "fresh"), "new");

    auto taken = os::File::open(dir / "taken", os::File::Mode::CreateNew);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, os::ErrorKind::AlreadyExists);
    // A refused open must leave the file in the way untouched, so its old byte is read back.
    EXPECT_EQ(read_bytes(dir / "taken"), "x");

    // A folder in the way gives Other, so a caller that reads AlreadyExists as "this file is
    // already there" does not take a folder for it.
    auto folder = os::File::open(dir / "folder", os::File::Mode::CreateNew);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, os::ErrorKind::Other);
    EXPECT_FALSE(folder.error().text.empty());
}

TEST(Files, TruncateReplacesContentAndReadReadsIt)
{
    TempDir dir;
    // The old text is longer than the new on purpose: overwriting without truncation would leave
    // "shortold content".
    write_bytes(dir / "f", "long old content");
    {
        // The writer goes out of scope before the file is opened again, so the text has to reach
        // the file without an explicit close.
        auto f = os::File::open(dir / "f", os::File::Mode::Truncate);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write_all("short"));
    }
    auto f = os::File::open(dir / "f", os::File::Mode::Read);
    ASSERT_TRUE(f);
    std::array<char, 64> buffer {};
    auto n = f->read(buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buffer.data(), *n), "short");
    // The end of the file is a success with a count of 0, not an error, so a reading loop has to
    // stop on the count.
    EXPECT_EQ(*f->read(buffer), 0u);
}

TEST(Files, ReplaceAndNoReplaceRenames)
{
    TempDir dir;
    write_bytes(dir / "a", "A");
    write_bytes(dir / "b", "B");

    // A refusal must change neither side: both files are read back to show that nothing was moved
    // or overwritten.
    auto refused = os::rename_no_replace(dir / "a", dir / "b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, os::ErrorKind::AlreadyExists);
    EXPECT_EQ(read_bytes(dir / "a"), "A");
    EXPECT_EQ(read_bytes(dir / "b"), "B");

    ASSERT_TRUE(os::rename_no_replace(dir / "a", dir / "c"));
    EXPECT_FALSE(path_exists(dir / "a"));
    EXPECT_EQ(read_bytes(dir / "c"), "A");

    ASSERT_TRUE(os::replace_file(dir / "c", dir / "b"));
    EXPECT_EQ(read_bytes(dir / "b"), "A");
    EXPECT_FALSE(path_exists(dir / "c"));

    // The target exists here, so NotFound speaks of the source.
    auto missing = os::replace_file(dir / "nothing", dir / "b");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, os::ErrorKind::NotFound);
}

// Two movers of one file at once (two checks moving one pack aside): exactly one of them moves it, whether
// they ask for one new name or for two, and the other is told it did not.
TEST(Files, OfTwoRenamesOfOneFileAtOnceOneFails)
{
    TempDir dir;
    // The round number is part of the names, so files left by earlier rounds cannot get in the way
    // of later ones.
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        // Even rounds aim both movers at one name, where the winner's file can also refuse the
        // loser. Odd rounds use two names, so only the vanished source can make the second rename
        // fail.
        bool const same_target = round % 2 == 0;
        auto const from = dir / ("pack " + std::to_string(round));
        auto const first = dir / ("aside " + std::to_string(round));
        auto const second = same_target ? first : dir / ("other " + std::to_string(round));
        write_bytes(from, "pack");
        // Both movers start once both are ready, so that their renames overlap as often as they can.
        std::atomic<int> ready { 0 };
        auto const start = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        // Each thread writes only its own result, and the results are read after both joins, so
        // they need no lock. Both start out as successes, as a default std::expected<void> does.
        std::expected<void, os::Error> a, b;
        std::thread one([&] {
            start();
            a = os::rename_no_replace(from, first);
        });
        std::thread two([&] {
            start();
            b = os::rename_no_replace(from, second);
        });
        one.join();
        two.join();
        // Unequal outcomes rule out both bad cases at once: two reported moves of one file, and no
        // move at all.
        ASSERT_NE(a.has_value(), b.has_value()) << (a ? "" : a.error().text) << (b ? "" : b.error().text);
        EXPECT_FALSE(path_exists(from));
        EXPECT_EQ(read_bytes(a ? first : second), "pack");
        // With one shared name the loser's target holds the winner's file, so its absence can be
        // checked only when the names differ.
        if (!same_target) {
            EXPECT_FALSE(path_exists(a ? second : first));
        }
    }
}

// A status poll reading a file must never make a setup's rename fail: readers share the file for
// deletion, which is what moving it away needs.
TEST(Files, AReaderNeverBlocksMovingTheFile)
{
    TempDir dir;
    write_bytes(dir / "options.txt", "old");
    auto reader = os::File::open(dir / "options.txt", os::File::Mode::Read);
    ASSERT_TRUE(reader);
    auto moved = os::rename_no_replace(dir / "options.txt", dir / "options.txt.old");
    EXPECT_TRUE(moved) << moved.error().text;
    EXPECT_EQ(read_bytes(dir / "options.txt.old"), "old");
    // The reader is still open here, so removal is held to the same rule as the rename. Closing it
    // earlier would empty the test of its meaning.
    auto removed = os::remove_file(dir / "options.txt.old");
    EXPECT_TRUE(removed) << removed.error().text;
}

TEST(Files, InfoAndPlainFileTest)
{
    TempDir dir;
    write_bytes(dir / "f", "12345");
    std::filesystem::create_directory(dir / "d");

    auto file = os::file_info(dir / "f");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, os::FileKind::Regular);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(os::file_info(dir / "d")->kind, os::FileKind::Directory);
    auto missing = os::file_info(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, os::ErrorKind::NotFound);

    EXPECT_TRUE(os::is_plain_file(dir / "f"));
    EXPECT_FALSE(os::is_plain_file(dir / "d"));
    EXPECT_FALSE(os::is_plain_file(dir / "missing"));
#ifndef _WIN32
    // The two functions part on links: file_info follows the link and reports the file behind it,
    // while is_plain_file judges the name itself and says no.
    std::filesystem::create_symlink(dir / "f", dir / "link");
    EXPECT_FALSE(os::is_plain_file(dir / "link"));
    EXPECT_EQ(os::file_info(dir / "link")->kind, os::FileKind::Regular);
#endif
}

// What a memo of file hashes keys on: the id follows the file, not the name, and the time is the one
// set on the file, to the second at least, whether asked by name or of the open file.
TEST(Files, InfoTellsWhichFileANameLeadsToAndWhenItChanged)
{
    TempDir dir;
    write_bytes(dir / "a", "first");
    write_bytes(dir / "b", "other");
    // The library sets file times on its own clock, whose epoch may differ from the system
    // clock's, so the moment 00:00:07 on 5 March 2024 is converted here. The same moment stays in
    // system time below, as file_info reports it.
    auto const when = std::chrono::file_clock::from_sys(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::seconds(7));
    std::filesystem::last_write_time(dir / "a", when);
    auto const expected_time = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::seconds(7);

    auto named = os::file_info(dir / "a");
    ASSERT_TRUE(named);
    // Rounding down drops whatever fraction of a second the file system adds.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(named->modified), expected_time);
    {
        // This scope also closes the reader before b is renamed over a.
        auto open = os::File::open(dir / "a", os::File::Mode::Read);
        ASSERT_TRUE(open);
        auto opened = open->info();
        ASSERT_TRUE(opened) << opened.error().text;
        EXPECT_EQ(opened->kind, os::FileKind::Regular);
        EXPECT_EQ(opened->size, 5u);
        // Both ways of asking must agree to the full precision, not just to the second, or a memo
        // filled by one would miss when asked through the other.
        EXPECT_EQ(opened->modified, named->modified);
        EXPECT_EQ(opened->id, named->id);
    }

    auto const other = os::file_info(dir / "b");
    ASSERT_TRUE(other);
    EXPECT_NE(other->id, named->id);
    auto replaced = os::replace_file(dir / "b", dir / "a");
    ASSERT_TRUE(replaced) << replaced.error().text;
    // The name is the same and both files hold 5 bytes, so neither name nor size shows the change;
    // the id does. It was taken while the file was still called b, which shows that it survives
    // the rename.
    EXPECT_EQ(os::file_info(dir / "a")->id, other->id);
}

TEST(Files, ReadAtReadsFromAnOffsetAndAnswersNothingPastTheEnd)
{
    TempDir dir;
    write_bytes(dir / "f", "0123456789");
    auto f = os::File::open(dir / "f", os::File::Mode::Read);
    ASSERT_TRUE(f);
    struct Case {
        std::uint64_t offset;
        std::size_t want;
        std::string got;
    };
    // The second case asks for 4 bytes where 2 are left and gets "89". Offset 10 is exactly the
    // end. The last offset is 2 to the power 40: cut to 32 bits it would become 0 and wrongly read
    // "0123".
    for (auto const& c : {Case {3, 4, "3456"}, Case {8, 4, "89"}, Case {0, 10, "0123456789"}, Case {10, 4, ""},
             Case {1ull << 40, 4, ""}}) {
        std::array<char, 16> buffer {};
        // The span is cut to the wanted length, since the whole 16-byte buffer would let a read
        // return more than was asked for.
        auto n = f->read_at(c.offset, std::span<char>(buffer.data(), c.want));
        ASSERT_TRUE(n) << c.offset << ": " << n.error().text;
        EXPECT_EQ(std::string(buffer.data(), *n), c.got) << c.offset;
    }
}

#ifndef _WIN32
// A pipe planted where a file is expected must not hold the reader until something writes to it.
TEST(Files, OpeningAPipeToReadDoesNotWaitForAWriter)
{
    TempDir dir;
    // A plain blocking open of a pipe for reading waits until a writer appears. None ever does
    // here, so such an open would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto f = os::File::open(dir / "pipe", os::File::Mode::Read);
    ASSERT_TRUE(f) << f.error().text;
    EXPECT_EQ(f->info()->kind, os::FileKind::Other);
    std::array<char, 8> buffer {};
    auto n = f->read(buffer);
    // With no writer the read may report the end or an error. Either is accepted, as long as it
    // returns without data.
    EXPECT_TRUE(!n || *n == 0);
}
#endif

TEST(Files, FoldersAndRemoval)
{
    TempDir dir;
    ASSERT_TRUE(os::create_folders(dir / "a/b/c"));
    // Asking again for folders that exist is a success, so callers need not check first.
    ASSERT_TRUE(os::create_folders(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));

    write_bytes(dir / "file", "x");
    EXPECT_FALSE(os::create_folders(dir / "file/sub"));
    ASSERT_TRUE(os::remove_file(dir / "file"));
    EXPECT_FALSE(path_exists(dir / "file"));
    // Removing a missing file is an error here, unlike remove_tree, which accepts a path that was
    // never there.
    EXPECT_EQ(os::remove_file(dir / "file").error().kind, os::ErrorKind::NotFound);
}

TEST(Files, NameKindTellsWhatTheNameItselfIs)
{
    TempDir dir;
    write_bytes(dir / "f", "x");
    std::filesystem::create_directory(dir / "d");
#ifndef _WIN32
    std::filesystem::create_symlink(dir / "f", dir / "link to file");
    std::filesystem::create_directory_symlink(dir / "d", dir / "link to folder");
    // The target is never created. The name still exists as a link, so it must not be reported as
    // NotFound.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling link");
#endif
    struct Case {
        char const* name;
        std::optional<os::FileKind> kind; // nothing: NotFound
    };
    // A missing name and a name below a missing folder are separate cases because Windows has a
    // different error code for each, and both must come out as NotFound.
    Case const cases[] = {
        { "f", os::FileKind::Regular },
        { "d", os::FileKind::Directory },
        { "missing", std::nullopt },
        { "missing/below", std::nullopt },
#ifndef _WIN32
        { "link to file", os::FileKind::Other },
        { "link to folder", os::FileKind::Other },
        { "dangling link", os::FileKind::Other },
#endif
    };
    for (auto const& c : cases) {
        auto kind = os::name_kind(dir / c.name);
        if (c.kind) {
            ASSERT_TRUE(kind) << c.name << ": " << kind.error().text;
            EXPECT_EQ(*kind, *c.kind) << c.name;
        } else {
            ASSERT_FALSE(kind) << c.name;
            EXPECT_EQ(kind.error().kind, os::ErrorKind::NotFound) << c.name;
        }
    }
}

TEST(Files, RemoveTreeRemovesAFolderWithAllItHoldsButNothingALinkLeadsTo)
{
    TempDir dir;
    write_bytes(dir / "tree/a/b/c/deep.txt", "1");
    write_bytes(dir / "tree/a/x.txt", "2");
    write_bytes(dir / "tree/top.txt", "3");
    // This makes only the last level, so it relies on the writes above having created the tree.
    std::filesystem::create_directory(dir / "tree/empty");
    write_bytes(dir / "outside/kept.txt", "mine");
#ifndef _WIN32
    // One link leads to a folder and one to a file, both outside the tree. They must go as names;
    // following the first would delete kept.txt.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "tree/a/to outside");
    std::filesystem::create_symlink(dir / "outside/kept.txt", dir / "tree/file link");
#endif
    write_bytes(dir / "lone.txt", "4");

    auto removed = os::remove_tree(dir / "tree");
    ASSERT_TRUE(removed) << removed.error().text;
    EXPECT_FALSE(path_exists(dir / "tree"));
    EXPECT_EQ(read_bytes(dir / "outside/kept.txt"), "mine");

    ASSERT_TRUE(os::remove_tree(dir / "lone.txt"));
    EXPECT_FALSE(path_exists(dir / "lone.txt"));
    // Nothing to remove counts as done, so a cleanup can be repeated without a check.
    EXPECT_TRUE(os::remove_tree(dir / "never there"));
    EXPECT_TRUE(path_exists(dir / "outside/kept.txt"));
}

TEST(Files, CanonicalPathIsWhereTheSystemFinallyArrives)
{
    TempDir dir;
    write_bytes(dir / "pack/assets/a.json", "{}");
    auto const direct = os::canonical_path(dir / "pack/assets/a.json");
    ASSERT_TRUE(direct) << direct.error().text;
    EXPECT_TRUE(direct->is_absolute());
    // The expected path is not spelled out, as the temporary folder may itself be reached through
    // links. The matching id shows that the answer leads to the same file.
    EXPECT_EQ(os::file_info(*direct)->id, os::file_info(dir / "pack/assets/a.json")->id);
    auto const roundabout = os::canonical_path(dir / "pack/./assets/../assets/a.json");
    ASSERT_TRUE(roundabout) << roundabout.error().text;
    EXPECT_EQ(*roundabout, *direct);
#ifndef _WIN32
    std::filesystem::create_directory_symlink(dir / "pack/assets", dir / "linked");
    EXPECT_EQ(os::canonical_path(dir / "linked/a.json"), *direct);
#endif
    auto const missing = os::canonical_path(dir / "pack/missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, os::ErrorKind::NotFound);
}

TEST(Files, NamesRoundTripThroughUtf8)
{
    TempDir dir;
    // The name mixes characters of two, four and three UTF-8 bytes; the four-byte one needs a
    // surrogate pair where paths are UTF-16.
    auto name = os::path_from_utf8("Caf\u00e9 \U0001F642 \u4e16.txt");
    write_bytes(dir.path() / name, "x");
    EXPECT_EQ(os::path_to_utf8(name), "Caf\u00e9 \U0001F642 \u4e16.txt");
    bool found = false;
    // The listing takes the name from the disk, so two conversions that are wrong in matching ways
    // cannot hide each other.
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        found |= os::path_to_utf8(entry.path().filename()) == "Caf\u00e9 \U0001F642 \u4e16.txt";
    EXPECT_TRUE(found);
}

TEST(Files, SystemErrorTextsAreSentences)
{
    auto missing = os::file_info(os::path_from_utf8("/definitely/not/here"));
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().text.empty());
    // Neither a line break nor a full stop may end the text, so that it can be put inside a longer
    // message.
    EXPECT_NE(missing.error().text.back(), '\n');
    EXPECT_NE(missing.error().text.back(), '.');
}
