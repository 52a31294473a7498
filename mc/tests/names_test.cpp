/*
 * Table-driven checks of two file name rules, a strict one and one that also takes spaces and
 * brackets, and of the helper that puts a suffix behind a whole file name.
 */
#include "mc/safe_write.hpp"

#include <gtest/gtest.h>

// Dots are fine inside a name but not first or doubled, 100 characters is the longest length
// taken, and the explicit length 3 keeps the NUL inside the text.
TEST(Names, SafeNames)
{
    struct Case {
        std::string text;
        bool safe;
    } cases[] = {
        { "26.1.2", true },
        { "0.20.1", true },
        { "fabric-loader-0.20.1-26.3", true },
        { "1.20.1+build_7", true },
        { std::string(100, 'a'), true },
        { std::string(101, 'a'), false },
        { "", false },
        { ".hidden", false },
        { "a..b", false },
        { "..", false },
        { "a b", false },
        { "a/b", false },
        { "a\\b", false },
        { "C:x", false },
        { "caf\u00e9", false },
        { std::string("a\0b", 3), false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::is_safe_name(c.text), c.safe) << c.text;
}

TEST(Names, PackFileNames)
{
    // Spaces are taken inside a name but not at either end; "=" and "," are refused as well.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        { "Faithful 32x (1.21) [v2]+extra_1.zip", true },
        { "a", true },
        { "x.", true },
        { "", false },
        { "...", false },
        { " leading.zip", false },
        { "trailing.zip ", false },
        { "key=value.zip", false },
        { "a,b.zip", false },
        { "caf\u00e9.zip", false },
        { "dir/pack.zip", false },
        { "tab\tpack.zip", false },
        { "quote\".zip", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::is_pack_file_name(c.text), c.ok) << c.text;
}

TEST(Names, AppendToFileNameKeepsTheWholeName)
{
    // Replacing the extension would give sodium.disabled and lose the .jar.
    auto p = mc::append_to_file_name(os::path_from_utf8("mods/sodium.jar"), ".disabled");
    EXPECT_EQ(os::path_to_utf8(p.filename()), "sodium.jar.disabled");
    EXPECT_EQ(os::path_to_utf8(mc::append_to_file_name(os::path_from_utf8("options.txt"), ".setup-tmp")),
        "options.txt.setup-tmp");
}
