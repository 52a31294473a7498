/*
 * Checks how a settings text is cut into lines, put together again, and changed at a single
 * option. The split keeps each line's own ending and picks a default one for lines that need a new
 * ending. A plain join gives the text back as it was, apart from a mark at its start, while a tidy
 * join also cleans up the end of the text. Most tests are tables of an input and its exact
 * expected result, so line endings are compared byte by byte.
 */
#include "mc/settings_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mc::LineEnd;

namespace {

struct Split {
    std::string text;
    std::vector<std::pair<std::string, LineEnd>> lines;
    LineEnd default_end;
};

}

TEST(SettingsLines, SplitKeepsEachLinesOwnEnding)
{
    // In these cases one "\r\n" anywhere makes CrLf the default, even among other endings; without
    // one it is Lf, also for an empty text. "\r\n" counts as one ending, so "a\r\r\n" is "a" ended
    // by "\r" and then an empty line ended by "\r\n".
    std::vector<Split> const cases {
        { "", {}, LineEnd::Lf },
        { "a", { { "a", LineEnd::None } }, LineEnd::Lf },
        { "a\n", { { "a", LineEnd::Lf } }, LineEnd::Lf },
        { "a\r\nb\nc\rd", { { "a", LineEnd::CrLf }, { "b", LineEnd::Lf }, { "c", LineEnd::Cr }, { "d", LineEnd::None } },
            LineEnd::CrLf },
        { "\n\n", { { "", LineEnd::Lf }, { "", LineEnd::Lf } }, LineEnd::Lf },
        { "a\r\r\n", { { "a", LineEnd::Cr }, { "", LineEnd::CrLf } }, LineEnd::CrLf },
        { "\xEF\xBB\xBF\xEF\xBB\xBFkey:v\r\n", { { "key:v", LineEnd::CrLf } }, LineEnd::CrLf },
        // Only marks at the very start are marks; one further in is part of the line.
        { "a\n\xEF\xBB\xBF" "b", { { "a", LineEnd::Lf }, { "\xEF\xBB\xBF" "b", LineEnd::None } }, LineEnd::Lf },
    };
    for (auto const& c : cases) {
        auto split = mc::split_settings_lines(c.text);
        // Stops the test on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(split.lines.size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(split.lines[i].content, c.lines[i].first) << c.text;
            EXPECT_EQ(split.lines[i].end, c.lines[i].second) << c.text;
        }
        EXPECT_EQ(split.default_end, c.default_end) << c.text;
    }
}

TEST(SettingsLines, PlainJoinGivesTheTextBackWithoutItsMark)
{
    for (std::string text : { "", "a", "a\r\nb\nc\rd\r", "\n\n\r\n", "\xEF\xBB\xBFx:1\r\n\r\n", "k:v\r\n\r\n  \n" }) {
        // The mark is three bytes long, and the texts in this list have at most one.
        std::string expected = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
        EXPECT_EQ(mc::plain_join(mc::split_settings_lines(text)), expected);
    }
}

TEST(SettingsLines, TidyJoinDropsBlankLinesAtTheEndAndEndsTheLastLine)
{
    // Empty lines between others stay; those at the end go, whatever their endings, so a text of
    // nothing but line ends becomes empty. A last line without an ending gets the default one,
    // hence "\r\n" after "a\r\nb".
    std::vector<std::pair<std::string, std::string>> const cases {
        { "", "" },
        { "\n\r\n\n", "" },
        { "a", "a\n" },
        { "a\r\nb", "a\r\nb\r\n" },
        { "a\n\n\nb\n\n\n", "a\n\n\nb\n" },
        { "a\r\n\r\n", "a\r\n" },
        { "a\rb\r", "a\rb\r" },
        // A line of blanks is not empty.
        { "a\n  \n", "a\n  \n" },
    };
    for (auto const& [text, tidy] : cases)
        EXPECT_EQ(mc::tidy_join(mc::split_settings_lines(text)), tidy) << text;
}

TEST(SettingsLines, SetOptionLineReplacesTheFirstAndDropsTheRest)
{
    // The first match keeps its place and its own "\n", though the default here is "\r\n". The
    // second goes together with its ending, and renderDistanceX stays because the whole key is
    // compared, not its start.
    auto lines = mc::split_settings_lines("a:1\r\nrenderDistance:4\nb:2\r\nrenderDistance:9\r\nrenderDistanceX:3\n");
    mc::set_option_line(lines, "renderDistance", "renderDistance:12");
    EXPECT_EQ(mc::plain_join(lines), "a:1\r\nrenderDistance:12\nb:2\r\nrenderDistanceX:3\n");
}

TEST(SettingsLines, SetOptionLineAppendsWithTheFilesEnding)
{
    // Before the new line is added, an unfinished last line gets an ending, as "b:2" does here,
    // and empty lines at the end are dropped.
    std::vector<std::pair<std::string, std::string>> const cases {
        { "", "gamma:1.0\n" },
        { "a:1\r\nb:2", "a:1\r\nb:2\r\ngamma:1.0\r\n" },
        { "a:1\nb:2\n\n\n", "a:1\nb:2\ngamma:1.0\n" },
        // A mixed file adds "\r\n" lines and keeps each old line's own ending.
        { "a:1\nb:2\r\nc:3\n", "a:1\nb:2\r\nc:3\ngamma:1.0\r\n" },
        // A line without ":" has no key, even if it starts like one.
        { "gamma\n", "gamma\ngamma:1.0\n" },
    };
    for (auto const& [text, expected] : cases) {
        auto lines = mc::split_settings_lines(text);
        mc::set_option_line(lines, "gamma", "gamma:1.0");
        EXPECT_EQ(mc::plain_join(lines), expected) << text;
    }
}

TEST(SettingsLines, OptionKeyIsTheTextBeforeTheFirstColon)
{
    // Later colons belong to the value, and blanks around it are kept. An empty key, as in ":x",
    // is still a key; a line without a colon gives no key at all.
    EXPECT_EQ(mc::option_line_key("key_key.attack:key.mouse.left"), "key_key.attack");
    EXPECT_EQ(mc::option_line_value("lastServer:example.org:25565"), "example.org:25565");
    EXPECT_EQ(mc::option_line_key(":x"), "");
    EXPECT_EQ(mc::option_line_value("a: b "), " b ");
    EXPECT_FALSE(mc::option_line_key("no colon"));
}
