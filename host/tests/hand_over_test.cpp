/*
 * Checks the one-line text form in which a second start passes its arguments and working directory
 * on. Each round trip writes a line, cuts off the final newline and parses the rest, because the
 * newline ends the message and is not part of it.
 */
#include "host/hand_over.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HandOver, ALineCarriesTheStartBackAsItWas)
{
    host::SecondStart start {{"panel", "--x", "Zoë", "名前", ""}, "C:\\Users\\Zoë\\Documents"};
    auto line = host::hand_over_line(start);
    ASSERT_TRUE(line.ends_with('\n'));
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    auto back = host::parse_hand_over(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, start.args);
    EXPECT_EQ(back->cwd, start.cwd);
}

TEST(HandOver, TextThatIsNotUtf8IsReplacedAndTheLineStaysOne)
{
    // The literal is split because \xffb would be read as a single escape. The lone \xc3 is a
    // two-byte sequence cut short.
    auto line = host::hand_over_line({{"a\xff" "b", "line\nfeed"}, "\xc3"});
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    auto back = host::parse_hand_over(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, (std::vector<std::string> {"a\xef\xbf\xbd" "b", "line\nfeed"}));
    EXPECT_EQ(back->cwd, "\xef\xbf\xbd");
}

TEST(HandOver, OnlyAnObjectIsAHandOverAndItsOtherValuesArePassedOver)
{
    for (std::string_view bad : {"", "not json", "[\"args\"]", "\"text\"", "{\"args\":[}"})
        EXPECT_FALSE(host::parse_hand_over(bad)) << bad;
    auto start = host::parse_hand_over(R"({"args":["panel",1,null,"--x"],"cwd":7,"more":true})");
    ASSERT_TRUE(start);
    // The number and the null drop out of the list without failing it.
    EXPECT_EQ(start->args, (std::vector<std::string> {"panel", "--x"}));
    EXPECT_EQ(start->cwd, "");
}

}
