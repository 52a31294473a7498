// Files far below the 260 characters that Windows' old file calls stop at: a player's Documents folder
// taken over by a cloud drive, with letters outside ASCII, holds game folders at any depth.
#include "os/files.hpp"

#include "testing/os_file_bytes.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using testing_support::read_through_os;
using testing_support::TempDir;
using testing_support::write_through_os;

// Takes one file through creation, a refused move, replacement, lookup and removal, all below a
// path that is too long for the old calls. The steps depend on each other: each one starts from
// the files the previous one left.
TEST(DeepPaths, EveryFilePrimitiveReachesFilesPastTwoHundredSixtyCharacters)
{
    TempDir dir;
    auto const documents = dir / "Users/Zoë/OneDrive - Zoë's Company/Documents/Мои игры";
    // Each long name stays below the usual limit of 255 for a single name; only together do they
    // push the path past 260.
    auto const deep = documents / std::string(110, 'o') / std::string(110, 'p') / os::path_from_utf8("日本");
    auto const options = deep / "options.txt";
    // Guards the premise: with a shorter path the test would pass without proving anything.
    ASSERT_GT(options.native().size(), 260u);

    ASSERT_TRUE(os::create_folders(deep));
    // The repeat is deliberate: folders that already exist count as success.
    ASSERT_TRUE(os::create_folders(deep));
    EXPECT_EQ(os::name_kind(deep), os::FileKind::Directory);

    // The steps of a safe write: a new file forced to disk, moved into place without replacing, then
    // replaced by a newer one.
    {
        // The inner scope ends the file object's life before the rename, so no open handle can get
        // in the way.
        auto fresh = os::File::open(deep / "options.txt.new", os::File::Mode::CreateNew);
        ASSERT_TRUE(fresh) << fresh.error().text;
        ASSERT_TRUE(fresh->write_all("first"));
        ASSERT_TRUE(fresh->flush());
        ASSERT_TRUE(fresh->close());
    }
    auto moved = os::rename_no_replace(deep / "options.txt.new", options);
    ASSERT_TRUE(moved) << moved.error().text;
    // The old temporary name is free again after the move. A real source file here means the
    // refusal can only come from the existing target.
    write_through_os(deep / "options.txt.new", "second");
    auto refused = os::rename_no_replace(deep / "options.txt.new", options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, os::ErrorKind::AlreadyExists);
    // The refused move must leave the target's content as it was.
    EXPECT_EQ(read_through_os(options), "first");
    auto replaced = os::replace_file(deep / "options.txt.new", options);
    ASSERT_TRUE(replaced) << replaced.error().text;
    EXPECT_EQ(read_through_os(options), "second");
    // Replacing uses up the source, so its name is gone afterwards.
    EXPECT_EQ(os::name_kind(deep / "options.txt.new").error().kind, os::ErrorKind::NotFound);

    auto info = os::file_info(options);
    ASSERT_TRUE(info) << info.error().text;
    EXPECT_EQ(info->kind, os::FileKind::Regular);
    // "second" has six bytes and "first" five, so the size also shows which content is in place.
    EXPECT_EQ(info->size, 6u);
    EXPECT_TRUE(os::is_plain_file(options));
    EXPECT_TRUE(os::spelled_as_stored(options));
#ifdef _WIN32
    // Windows opens the file under either spelling, so the check has to notice the capital O. On
    // Linux that name would simply be a different, missing file.
    EXPECT_FALSE(os::spelled_as_stored(deep / "Options.txt"));
#endif

    // A name with ".." and forward slashes in it leads to the same file at this depth too.
    auto const roundabout = os::path_from_utf8(os::path_to_utf8(deep) + "/../" + os::path_to_utf8(deep.filename()) + "/./options.txt");
    auto same = os::file_info(roundabout);
    ASSERT_TRUE(same) << same.error().text;
    // Equal ids prove that it is the very same file and not just one with equal content.
    EXPECT_EQ(same->id, info->id);
    auto const canonical = os::canonical_path(roundabout);
    ASSERT_TRUE(canonical) << canonical.error().text;
    EXPECT_EQ(canonical->filename(), "options.txt");
    EXPECT_EQ(canonical->parent_path().filename(), deep.filename());
    EXPECT_EQ(os::file_info(*canonical)->id, info->id);
    EXPECT_EQ(os::path_to_utf8(*canonical).find("?"), std::string::npos) << os::path_to_utf8(*canonical);

    ASSERT_TRUE(os::remove_file(options));
    EXPECT_EQ(os::file_info(options).error().kind, os::ErrorKind::NotFound);

    // Removing the whole tree lists every folder on the way down.
    write_through_os(deep / "a.jar", "a");
    ASSERT_TRUE(os::create_folders(deep / "config/sub"));
    write_through_os(deep / "config/sub/b.toml", "b");
    auto removed = os::remove_tree(documents);
    ASSERT_TRUE(removed) << removed.error().text;
    EXPECT_EQ(os::name_kind(documents).error().kind, os::ErrorKind::NotFound);
    // A folder above the removed one must survive, which shows that the removal stayed inside its
    // root.
    EXPECT_EQ(os::name_kind(dir / "Users/Zoë/OneDrive - Zoë's Company"), os::FileKind::Directory);
}

// Lists a deep folder holding two files and a folder, then an empty folder and a missing one, to
// tell those three outcomes apart.
TEST(DeepPaths, FoldersAreListedPastTwoHundredSixtyCharacters)
{
    TempDir dir;
    auto const documents = dir / "Users/Zoë/OneDrive - Zoë's Company/Documents/Мои игры";
    auto const mods = documents / std::string(110, 'o') / std::string(110, 'p') / os::path_from_utf8("日本") / "mods";
    ASSERT_GT(mods.native().size(), 300u);
    // The folder's name ends like a file's, so the expected kind can come only from the file
    // system and not from the extension.
    ASSERT_TRUE(os::create_folders(mods / "folder.jar"));
    write_through_os(mods / os::path_from_utf8("Zoë's mod.jar"), "a");
    write_through_os(mods / os::path_from_utf8("日本.jar.disabled"), "b");

    auto listing = os::list_folder(mods);
    ASSERT_TRUE(listing) << listing.error().text;
    // The listing must be complete, since a partial one could also be returned as a success.
    EXPECT_FALSE(listing->broke_off);
    std::vector<std::pair<std::string, os::FileKind>> found;
    for (auto const& entry : listing->entries)
        found.emplace_back(os::path_to_utf8(entry.name), entry.kind);
    // Folders are listed in no promised order. Sorting by bytes puts "Z" before "f", and both
    // before the Japanese name.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<std::string, os::FileKind>> { { "Zoë's mod.jar", os::FileKind::Regular },
                         { "folder.jar", os::FileKind::Directory }, { "日本.jar.disabled", os::FileKind::Regular } }));
    // An empty folder is a success without entries, while a missing one below is an error.
    auto empty = os::list_folder(mods / "folder.jar");
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_EQ(os::list_folder(mods / "missing").error().kind, os::ErrorKind::NotFound);

    ASSERT_TRUE(os::remove_tree(documents));
}

#ifdef _WIN32
// Compares path text before and after the conversion. Full drive and share paths gain the
// long-path prefix, and the other forms must come back unchanged.
TEST(DeepPaths, TheSystemIsGivenExtendedLengthPaths)
{
    // Three such names make a path of 458 characters. Once the ".." has removed the middle one,
    // 308 remain with the prefix, so both forms are past the old limit.
    std::wstring const a(150, L'a'), b(150, L'b'), c(150, L'c');
    struct Case {
        std::wstring given;
        std::wstring expected;
    };
    Case const cases[] = {
        { LR"(C:\games\pack)", LR"(\\?\C:\games\pack)" },
        { LR"(C:\games/mods\a.jar)", LR"(\\?\C:\games\mods\a.jar)" },
        { LR"(C:/games/mods/../pack/./a.jar)", LR"(\\?\C:\games\pack\a.jar)" },
        { LR"(C:\games\pack. )", LR"(\\?\C:\games\pack)" },
        { L"C:\\" + a + L"\\" + b + L"\\..\\" + c, L"\\\\?\\C:\\" + a + L"\\" + c },
        { LR"(\\server\share\games\a.jar)", LR"(\\?\UNC\server\share\games\a.jar)" },
        { LR"(//server/share/games/../a.jar)", LR"(\\?\UNC\server\share\a.jar)" },
        // Already in a form the system takes as it is.
        { LR"(\\?\C:\games\..\a.jar)", LR"(\\?\C:\games\..\a.jar)" },
        { LR"(\\?\UNC\server\share\a.jar)", LR"(\\?\UNC\server\share\a.jar)" },
        { LR"(\\.\pipe\panel)", LR"(\\.\pipe\panel)" },
        // Relative to a folder or a drive's current folder: left to the system.
        { LR"(mods\..\a.jar)", LR"(mods\..\a.jar)" },
        { LR"(mods/a.jar)", LR"(mods/a.jar)" },
        { LR"(C:games\a.jar)", LR"(C:games\a.jar)" },
        { LR"(\games\a.jar)", LR"(\games\a.jar)" },
        { L"", L"" },
    };
    // The given path is printed on failure, because the line number is the same for every case.
    for (auto const& c : cases)
        EXPECT_EQ(os::extended_length_path(os::Path(c.given)).native(), c.expected) << os::path_to_utf8(c.given);
}
#endif
