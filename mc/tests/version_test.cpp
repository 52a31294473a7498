/*
 * Checks the version helpers against tables of inputs and expected answers: parsing, ordering,
 * matching a version against a requirement, and putting requirements into words. The ordering
 * tests send their texts through a shared helper that parses before it compares, so they rest on
 * what the parsing tests establish. The requirement table builds on both and has a third answer,
 * Unknown, for a version or requirement that cannot be read well enough to decide. The tests share
 * no state, so their order does not matter.
 */
#include "mc/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mc::RequirementMatch;

namespace {

// An unreadable text is reported as a failure here, and equal is returned because an empty
// optional must not be dereferenced. In the equality table this report is therefore the one thing
// that exposes a text that does not parse.
std::strong_ordering order(std::string_view a, std::string_view b)
{
    auto va = mc::parse_version(a), vb = mc::parse_version(b);
    EXPECT_TRUE(va && vb) << a << " / " << b;
    if (!va || !vb)
        return std::strong_ordering::equal;
    return mc::compare_versions(*va, *vb);
}

// Gives an answer as text, so that a failed check prints a word such as NoMatch instead of a raw
// value.
char const* name(RequirementMatch m)
{
    switch (m) {
    case RequirementMatch::Match:
        return "Match";
    case RequirementMatch::NoMatch:
        return "NoMatch";
    case RequirementMatch::Unknown:
        return "Unknown";
    }
    return "?";
}

}

TEST(Version, ParsesNumbersAndPreRelease)
{
    struct Case {
        std::string_view text;
        std::vector<std::uint32_t> numbers;
        std::optional<std::string> pre_release;
    };
    // A hyphen after "+" belongs to the build part, so 1.2+build-7 has no pre-release. An empty
    // pre-release, as in 1.21-, is kept apart from none at all because the two order differently.
    // Blanks trimmed from the ends include U+00A0 and U+3000.
    Case const cases[] = {
        { "1.21.11", { 1, 21, 11 }, std::nullopt },
        { "26.1.2", { 26, 1, 2 }, std::nullopt },
        { "26.3", { 26, 3 }, std::nullopt },
        { "0.20.1", { 0, 20, 1 }, std::nullopt },
        { "1.0.0-beta.3+mc1.21", { 1, 0, 0 }, "beta.3" },
        { "1.21-", { 1, 21 }, "" },
        { "  7\t", { 7 }, std::nullopt },
        { "1.2-rc-1", { 1, 2 }, "rc-1" },
        { "1.2+build-7", { 1, 2 }, std::nullopt },
        { "999999999.0", { 999999999, 0 }, std::nullopt },
        { "\u00A01.2\u3000", { 1, 2 }, std::nullopt },
    };
    for (auto const& c : cases) {
        auto v = mc::parse_version(c.text);
        // Ends the test at the first unreadable row, since the checks below dereference v.
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->numbers, c.numbers) << c.text;
        EXPECT_EQ(v->pre_release, c.pre_release) << c.text;
    }
}

TEST(Version, RefusesWhatIsNotAVersion)
{
    // Nine digits is the longest number accepted, so ten are refused in either position. A dot
    // needs a number on both sides, and a pre-release or build part needs one before it.
    for (std::string_view text : { "v1.2", "1..2", "26w05a", "1234567890.1", "1.1234567890", "", "   ", "-pre",
             "+build", "1.", ".1", "1.2a", "1,2", "\xFF" }) {
        EXPECT_FALSE(mc::parse_version(text)) << text;
    }
}

TEST(Version, OrdersReleasesAndPreReleases)
{
    // Each is less than the next.
    std::vector<std::vector<std::string_view>> chains = {
        { "1.21.11", "26.1", "26.1.2", "26.3" },
        { "1.0.0-beta.3", "1.0.0-beta.11", "1.0.0" },
        { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-beta" },
        { "1.0.0-1", "1.0.0-alpha" },
        { "1.21-", "1.21-pre1", "1.21" },
        { "1.0.0-9", "1.0.0-10", "1.0.0-18446744073709551615", "1.0.0-18446744073709551616" },
        { "1.0.0-a", "1.0.0-aa", "1.0.0-b" },
    };
    // Neighbours are compared in both directions. Numeric identifiers go by value (beta.3 before
    // beta.11) and rank below words, and a list that merely begins another comes first.
    // 18446744073709551615 is the largest unsigned 64-bit value, so the step after it fails if
    // identifiers are squeezed into 64-bit integers.
    for (auto const& chain : chains) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            EXPECT_EQ(order(chain[i], chain[i + 1]), std::strong_ordering::less) << chain[i] << " < " << chain[i + 1];
            EXPECT_EQ(order(chain[i + 1], chain[i]), std::strong_ordering::greater) << chain[i + 1] << " > " << chain[i];
        }
    }
    // Missing trailing numbers count as zero, leading zeros change nothing, and the build part is
    // ignored.
    std::pair<std::string_view, std::string_view> const equal[] = {
        { "26.3", "26.3.0" },
        { "1.0.0-beta.3+mc1.21", "1.0.0-beta.3" },
        { "01.2", "1.2" },
        { "1.21-", "1.21.0-" },
        { "1.0-7", "1.0-07" },
    };
    for (auto [a, b] : equal)
        EXPECT_EQ(order(a, b), std::strong_ordering::equal) << a << " = " << b;
    EXPECT_EQ(order("1.0.0-beta.3+mc1.21", "1.0.0"), std::strong_ordering::less);
}

TEST(Version, NumericIdentifierMayCarryAPlusWhenBuiltByHand)
{
    // parse_version cuts at "+", but compare_versions also serves versions made in code.
    mc::Version a { { 1 }, "+5" }, b { { 1 }, "5" }, c { { 1 }, "+" };
    // The plus is read as a sign here, so both identifiers have the value 5.
    EXPECT_EQ(mc::compare_versions(a, b), std::strong_ordering::equal);
    // A plus without digits is no number, so it ranks as a word, above 5.
    EXPECT_EQ(mc::compare_versions(b, c), std::strong_ordering::less);
}

TEST(Version, RequirementAnswers)
{
    struct Case {
        std::string_view version, requirement;
        RequirementMatch answer;
    };
    auto const M = RequirementMatch::Match, N = RequirementMatch::NoMatch, U = RequirementMatch::Unknown;
    // Pieces are split at blanks and must all hold. A bare or "=" version without a pre-release
    // also accepts its own pre-releases, so 1.21.11-rc1 matches 1.21.11, yet it fails >=1.21.11
    // because it orders before the release. Upper bounds shut out pre-releases of the bound: ~26.1
    // ends before 26.2-pre1. A caret keeps the first number even when that is 0, so ^0.16.0
    // accepts 0.20.1. An unreadable version can still match by being the same text as the
    // requirement.
    Case const cases[] = {
        { "26.1.2", ">=26.1", M },
        { "26.3", "~26.1", N },
        { "26.1.2", "26.1.x", M },
        { "26.2-pre1", "26.1.x", N },
        { "26.1-pre1", "26.1.x", M },
        { "1.21.11", "1.21.11", M },
        { "1.21.11-rc1", "1.21.11", M },
        { "1.21.11-rc1", "=1.21.11", M },
        { "1.21.11-rc1", ">=1.21.11", N },
        { "0.20.1", "^0.16.0", M },
        { "1.0.0", "^0.16.0", N },
        { "0.16.5", ">=0.16 <0.17", M },
        { "0.17", ">=0.16 <0.17", N },
        { "26w05a", ">=1.21", U },
        { "26w05a", "26w05a", M },
        { " 26w05a ", "26w05a", M },
        { "26w05b", "26w05a", U },
        { "26w05a", "=26w05a", U },
        { "26w05a", "26w05a <2", U },
        { "1.21", ">=1.x", U },
        // No limit at all: any version, even one that cannot be read.
        { "26w05a", "", M },
        { "anything", "   ", M },
        { "1.2", "*", M },
        { "26w05a", "x", M },
        { "26w05a", "=X", M },
        { "26w05a", "1.x", U },
        // Operators.
        { "1.2", ">1.2", N },
        { "1.2.1", ">1.2", M },
        { "1.2", "<=1.2.0", M },
        { "1.2", "<1.2", N },
        { "1.2-rc1", "<1.2", M },
        { "1.2", "=1.2.0", M },
        { "1.2.1", "=1.2", N },
        { "1.2-rc1", "=1.2-rc1", M },
        { "1.2-rc2", "=1.2-rc1", N },
        { "1.2", "=1.2-rc1", N },
        // Caret and tilde bounds.
        { "1.9.9", "^1.2", M },
        { "2.0-pre1", "^1.2", N },
        { "1.1", "^1.2", N },
        { "26.1.9", "~26.1", M },
        { "26.2-pre1", "~26.1", N },
        { "26.0.5", "~26", M },
        { "26.1", "~26", N },
        { "999999999.5", "^999999999", M },
        // Wildcards only at the end, only plain or "=", numbers before them.
        { "26.1.4", "=26.1.*", M },
        { "26.1.4", ">=26.1.x", U },
        { "26.1.4", "~26.x", U },
        { "26.1.4", "26.x.4", U },
        { "26.1.4", "26.a.x", U },
        { "26.1.4", "26..x", U },
        // Pieces that are not understood.
        { "1.2", "==1.2", U },
        { "1.2", ">= 1.2", U }, // the blank cuts the piece in two, and ">=" alone has no version
        { "1.2", ">=1.2 junk", U },
        { "1.2", "^", U },
        { "1.2", "1.2 || 1.3", U },
        { "1.2", "1.2 1.2.0", M },
        // A version that cannot be read is never a failed limit.
        { "", ">=1", U },
        { "1..2", "<9", U },
        { "1.21.11+build", "1.21.11", M },
    };
    for (auto const& c : cases) {
        // The std::string on the right makes this compare characters; two char pointers would be
        // compared by address.
        EXPECT_EQ(name(mc::requirement_matches(c.version, c.requirement)), std::string(name(c.answer)))
            << '"' << c.version << "\" against \"" << c.requirement << '"';
    }
}

TEST(Version, RequirementWords)
{
    // Wording is looser than matching: ==1.2 is worded as 1.2 although requirement_matches answers
    // Unknown to it. Trailing hyphens are dropped, and "*-" becomes "*" without being read again
    // as any version.
    std::pair<std::string_view, std::string_view> const pieces[] = {
        { "*", "any version" },
        { ">=1.21", "1.21 or newer" },
        { ">=1.21-", "1.21 or newer" },
        { "<=1.21--", "1.21 or older" },
        { ">1.21", "newer than 1.21" },
        { "<1.22", "older than 1.22" },
        { "~26.1", "26.1 or a later fix of it" },
        { "^26.1", "26.1 or a later fix of it" },
        { "==1.2", "1.2" },
        { "=1.2-", "1.2" },
        { "26.1.x", "26.1.x" },
        { "26w05a", "26w05a" },
        { "*-", "*" },
    };
    for (auto [piece, words] : pieces)
        EXPECT_EQ(mc::describe_requirement(piece), words) << piece;

    // Each text gives one entry, its pieces joined by a comma. Blank texts and a lone "=" leave
    // nothing to say and are skipped, so six texts give three entries in their original order.
    std::vector<std::string> texts = { ">=1.21 <1.22", " \t ", "~26.1", "", "\u3000>1.21\u00A0", "=" };
    std::vector<std::string> expected = { "1.21 or newer, older than 1.22", "26.1 or a later fix of it", "newer than 1.21" };
    EXPECT_EQ(mc::describe_requirements(texts), expected);
    EXPECT_TRUE(mc::describe_requirements({}).empty());
}
