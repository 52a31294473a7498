#include "text/unicode.hpp"

#include <gtest/gtest.h>

using namespace text;

TEST(Text, Utf8Validity)
{
    struct Case {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        { "", true },
        { "plain ascii", true },
        { "\xC3\xA9t\xC3\xA9", true },            // été
        { "\xF0\x9F\x99\x82", true },             // a four-byte smiley
        { "\xEF\xBB\xBFtext", true },             // byte order mark
        { "\xC0\xAF", false },                    // overlong "/"
        { "\xE0\x80\xAF", false },                // overlong, three bytes
        { "\xED\xA0\x80", false },                // a surrogate
        { "\xF4\x90\x80\x80", false },            // above U+10FFFF
        { "\xC3", false },                        // cut short
        { "\x80", false },                        // a lone continuation byte
        { "\xFF", false },
        { std::string_view("a\0b", 3), true },    // NUL is valid UTF-8
    };
    // PrintToString escapes unprintable bytes, so a failure message shows which case broke.
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

TEST(Text, LossyDecodingReplacesEachMaximalSubpart)
{
    // A \x escape takes in every hex digit after it, so the literal is split before "b"; otherwise
    // the b would become part of the number. An "x" is no hex digit and needs no split.
    struct Case {
        std::string_view bytes, text;
    } cases[] = {
        { "ok", "ok" },
        { "a\xFF" "b", "a\uFFFD" "b" },
        { "\xE2\x82", "\uFFFD" },                  // a cut-short euro sign is one replacement
        { "\xE2\x82x", "\uFFFDx" },
        { "\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD" },  // F0 80 is never a prefix: three replacements
        { "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD" },
        { "\xC3\xA9\x80", "\xC3\xA9\uFFFD" },
    };
    // ED A0 80 gives three replacements because A0 is out of range after ED: ED fails by itself,
    // then A0 and 80 are each lone continuation bytes.
    for (auto const& c : cases)
        EXPECT_EQ(utf8_lossy(c.bytes), c.text);
}

TEST(Text, Utf16RoundTripAndUnpairedSurrogates)
{
    // Covers one, two and four UTF-8 bytes; the last character needs a surrogate pair in UTF-16.
    EXPECT_EQ(utf16_to_utf8_lossy(u"A\u00e9\U0001F642"), "A\u00e9\U0001F642");
    EXPECT_EQ(utf8_to_utf16_lossy("A\u00e9\U0001F642"), u"A\u00e9\U0001F642");
    std::u16string lone = u"x";
    lone += char16_t(0xD800);
    lone += u"y";
    EXPECT_EQ(utf16_to_utf8_lossy(lone), "x\uFFFDy");
    EXPECT_EQ(utf8_to_utf16_lossy("a\xFF"), u"a\uFFFD");
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly)
{
    // The space between x and y stays, since only the ends are trimmed.
    EXPECT_EQ(trim(" \t\r\n x y \u00A0\u3000"), "x y");
    EXPECT_EQ(trim("\u2028\u2029\u0085z\u202F\u205F\u1680"), "z");
    // Zero-width space and the byte order mark are not White_Space.
    EXPECT_EQ(trim("\u200Bz\uFEFF"), "\u200Bz\uFEFF");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_start("  a "), "a ");
    // The bad byte counts as text, so only the space behind it goes; the leading spaces are not
    // this function's to remove.
    EXPECT_EQ(trim_end("  a \xFF "), "  a \xFF");
}

TEST(Text, ControlCharactersAreExactlyTheC0AndC1Ranges)
{
    // Together the two lists test both sides of the borders: 1F and space, ~ and 7F, 9F and A0.
    for (char32_t c : { U'\0', U'\t', U'\x1F', U'\x7F', U'\x80', U'\x85', U'\x9F' })
        EXPECT_TRUE(is_control(c)) << static_cast<unsigned>(c);
    for (char32_t c : { U' ', U'~', U'\xA0', U'\xA7', U'\u2028', U'\uFEFF' })
        EXPECT_FALSE(is_control(c)) << static_cast<unsigned>(c);
}

TEST(Text, SplitsOnWhiteSpaceRuns)
{
    // U+3000 stands between two ordinary spaces, and the three form a single run, so no empty
    // piece appears.
    auto pieces = split_white_space("  >=1.21 \u3000 <2\t");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], ">=1.21");
    EXPECT_EQ(pieces[1], "<2");
    EXPECT_TRUE(split_white_space(" \n ").empty());
}

TEST(Text, FullCaseMappings)
{
    // Both results start from `in`; upper is not made from lower.
    struct Case {
        std::string_view in, lower, upper;
    } cases[] = {
        { "Hello", "hello", "HELLO" },
        { "stra\u00DFe", "stra\u00DFe", "STRASSE" },                       // ß upper-cases to two letters
        { "\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL" },            // İ lower-cases to i + dot
        { "\uFB01x", "\uFB01x", "FIX" },                                   // the fi ligature
        { "\u01C5", "\u01C6", "\u01C4" },                                  // a title-case digraph
        { "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3" }, // final sigma
        { "\u03A3", "\u03C3", "\u03A3" },                                  // a lone sigma is not final
        { "\u03A3\u0391", "\u03C3\u03B1", "\u03A3\u0391" },
        { "\u0149", "\u0149", "\u02BCN" },
        { "caf\xFF", "caf\uFFFD", "CAF\uFFFD" },
    };
    for (auto const& c : cases) {
        // In the four-letter Greek word the sigma has a letter before it and none after, so it
        // takes the final form; in the case where alpha follows sigma, nothing precedes it and it
        // takes the ordinary one.
        EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    }
    // U+00C9 is C3 89 in UTF-8, outside the ASCII letters, so it keeps its case while the rest is
    // lowered.
    EXPECT_EQ(ascii_lower("\u00C9A.JAR"), "\u00C9a.jar");
    EXPECT_TRUE(equals_ascii_case_insensitive("Play.Example.ORG", "play.example.org"));
    // Both sides are two bytes long, so the comparison is decided by the second byte, 89 against
    // A9.
    EXPECT_FALSE(equals_ascii_case_insensitive("\u00C9", "\u00E9"));
}
