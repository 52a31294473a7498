/*
 * Compares os::list_folder with what the tests put in a folder and with the standard library's own
 * listing. One test sorts both sides because it is about names and kinds; another leaves the order
 * alone because order is its subject. The last covers the edges: an empty folder is a success
 * without entries, while a missing path, an empty path and a plain file are errors.
 */
#include "os/files.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

using Named = std::pair<std::string, os::FileKind>;

// Turns entries into pairs of UTF-8 name and kind, ordered by name, so that a comparison does not
// depend on the order the system lists them in.
std::vector<Named> sorted(std::vector<os::FolderEntry> const& entries)
{
    std::vector<Named> named;
    for (auto const& entry : entries)
        named.emplace_back(os::path_to_utf8(entry.name), entry.kind);
    std::sort(named.begin(), named.end());
    return named;
}

}

TEST(FolderListing, TellsWhatEachNameItselfIs)
{
    TempDir dir;
    // Names go through path_from_utf8 because a path built from a narrow string on Windows is read
    // in the system's code page, which would garble the non-ASCII ones.
    auto const at = [&](char const* name) { return dir.path() / os::path_from_utf8(name); };
    write_bytes(at("plain.jar"), "x");
    write_bytes(at("Zoë's pack.zip"), "x");
    write_bytes(at("日本.jar.disabled"), "x");
    std::filesystem::create_directory(at("Мои игры"));
    // This file must not show up in the result: the listing covers one level only.
    write_bytes(at("Мои игры") / "inside.txt", "not listed");
    std::filesystem::create_directory(at("empty"));
    std::vector<Named> expected = {
        { "plain.jar", os::FileKind::Regular },
        { "Zoë's pack.zip", os::FileKind::Regular },
        { "日本.jar.disabled", os::FileKind::Regular },
        { "Мои игры", os::FileKind::Directory },
        { "empty", os::FileKind::Directory },
    };
#ifndef _WIN32
    // Wine makes no links (its CreateSymbolicLinkW answers success and makes nothing), so they are Linux's.
    std::filesystem::create_symlink(at("plain.jar"), at("link to file.jar"));
    std::filesystem::create_directory_symlink(at("Мои игры"), at("link to folder"));
    std::filesystem::create_symlink(at("gone"), at("dangling link"));
    // A pipe is no link but shares the kind Other, which stands for whatever is neither a regular
    // file nor a folder.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    for (auto name : { "link to file.jar", "link to folder", "dangling link", "pipe" })
        expected.emplace_back(name, os::FileKind::Other);
#endif
    // Vectors compare position by position, so this side needs the same sort as the listing.
    std::sort(expected.begin(), expected.end());

    auto listing = os::list_folder(dir.path());
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_FALSE(listing->broke_off);
    EXPECT_EQ(sorted(listing->entries), expected);
}

// Callers keep the order the system lists names in, as the C++ library's listing gives it.
TEST(FolderListing, KeepsTheSystemsOrder)
{
    TempDir dir;
    for (auto name : { "b.jar", "A.jar", "c", "ä.jar", "0.jar", "Zz", "m.jar.disabled" })
        write_bytes(dir.path() / os::path_from_utf8(name), "x");
    // The folder must stay unchanged between the two listings, or their orders could differ for
    // reasons of their own.
    std::vector<std::string> library;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        library.push_back(os::path_to_utf8(entry.path().filename()));

    auto listing = os::list_folder(dir.path());
    ASSERT_TRUE(listing) << listing.error().text;
    std::vector<std::string> ours;
    for (auto const& entry : listing->entries)
        ours.push_back(os::path_to_utf8(entry.name));
    EXPECT_EQ(ours, library);
}

TEST(FolderListing, EmptyMissingAndNotAFolder)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "empty");
    write_bytes(dir / "file", "x");

    auto empty = os::list_folder(dir / "empty");
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_FALSE(empty->broke_off);

    for (auto name : { "missing", "missing/below" }) {
        auto missing = os::list_folder(dir / name);
        ASSERT_FALSE(missing) << name;
        EXPECT_EQ(missing.error().kind, os::ErrorKind::NotFound) << name;
        EXPECT_FALSE(missing.error().text.empty()) << name;
    }
    // An empty path is NotFound and does not stand for the current folder.
    auto nothing = os::list_folder(os::Path());
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, os::ErrorKind::NotFound);

    auto file = os::list_folder(dir / "file");
    // Only failure and a text are asked for here; the error kind is left open.
    ASSERT_FALSE(file);
    EXPECT_FALSE(file.error().text.empty());
}
