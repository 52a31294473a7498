// The feed document, versions, the request address, this platform's entry and the origin rule.
#include "app/address.hpp"
#include "app/update_feed.hpp"
#include "app/update_version.hpp"

#include <gtest/gtest.h>

namespace {

using app::BuildFacts;

// An unexpected refusal is recorded without ending the test, since a function that returns a value
// cannot use ASSERT. The caller then goes on with an empty document. The message operands are
// evaluated only when the check fails, so error() is not asked of a document that was read.
app::FeedDocument feed(std::string const& json)
{
    auto document = app::read_feed_document(json);
    EXPECT_TRUE(document) << json << ": " << document.error().text;
    return document ? *document : app::FeedDocument {};
}

// An accepted document gives an empty text, which also fails the caller's comparison with the
// expected reason.
std::string refusal(std::string const& json)
{
    auto document = app::read_feed_document(json);
    EXPECT_FALSE(document) << json;
    return document ? std::string() : document.error().text;
}

// Numeric parts compare as numbers: beta.2 comes before beta.11 and 1.2.0 before 1.10.0. Build
// metadata counts too, so 1.0.0 is below 1.0.0+build.1. The last entry starts with 2^64 - 1, the
// largest value of an unsigned 64-bit number.
TEST(ReleaseVersion, OrdersAsReleasesAreOrdered)
{
    // Each is lower than the next.
    char const* ascending[] = {"0.9.9", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+build.1", "1.0.0+build.2", "1.0.1",
        "1.0.2-beta.1", "1.0.2", "1.2.0", "1.10.0", "2.0.0", "18446744073709551615.0.0"};
    // Only neighbours are compared, so a new version must be inserted at its exact place in the
    // list.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = app::parse_release_version(ascending[i]);
        auto b = app::parse_release_version(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_TRUE(app::compare_versions(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
        // The reverse direction catches a comparison that would answer "less" for both orders.
        EXPECT_TRUE(app::compare_versions(*b, *a) > 0);
        EXPECT_EQ(app::version_text(*a), ascending[i]);
    }
}

// The refusals cover too few or too many parts, leading zeros in numbers, empty identifiers,
// surrounding spaces and a number one above the 64-bit limit.
TEST(ReleaseVersion, RefusesWhatIsNotAVersion)
{
    for (char const* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+",
             "1.0.0+a_b", "v1.0.0", " 1.0.0", "1.0.0 ", "18446744073709551616.0.0", "1.-1.0", "1.0.0-é"})
        EXPECT_FALSE(app::parse_release_version(text)) << text;
    EXPECT_TRUE(app::parse_release_version("1.0.0+001")); // build metadata may lead with zeros
    // All leading v's go, not just one. The parser itself refuses "v1.0.0", so the prefix has to
    // be stripped before parsing.
    EXPECT_EQ(app::without_leading_v("vv1.2.0"), "1.2.0");
    EXPECT_EQ(app::without_leading_v("vvv"), "");
}

TEST(FeedDocument, ReadsBothFormsAndTheirFields)
{
    // A `platforms` object decides the form: the `url` beside it is not read as a flat release,
    // and its lack of a signature is no error.
    auto platform = feed(R"({"version":"v1.2.0","notes":"n","pub_date":"2026-12-17T10:00:00.5+01:00",
        "platforms":{"linux-x86_64":{"url":"https://a.example/x","signature":"s"}},"url":"ignored"})");
    EXPECT_EQ(platform.version, "1.2.0");
    EXPECT_EQ(platform.notes, "n");
    ASSERT_TRUE(platform.platforms);
    EXPECT_EQ(platform.platforms->at("linux-x86_64").url, "https://a.example/x");
    EXPECT_FALSE(platform.flat);

    // Here `name` stands in for the absent `version`, and the unknown field `other` does no harm.
    auto flat = feed(R"({"name":"1.0.2","url":"https://a.example/y","signature":"t","other":[1,2]})");
    EXPECT_EQ(flat.version, "1.0.2");
    ASSERT_TRUE(flat.flat);
    EXPECT_EQ(flat.flat->signature, "t");
}

TEST(FeedDocument, RefusesDocumentsWithTheReason)
{
    // The expected texts name the field at fault, and for a platform entry its key as well.
    // 2026-02-30 has the right pattern but is no real day, so the date check must know the lengths
    // of months.
    struct Case {
        char const* json;
        char const* text;
    } const cases[] = {
        {R"({"version":"1.0.2","url":"https://a/x"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.2","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"url":"u","signature":"s"})", "missing field `version`"},
        {R"({"version":"1.0","url":"u","signature":"s"})", "invalid value for `version`: 1.0 is not a version"},
        {R"({"version":1,"url":"u","signature":"s"})", "invalid type: integer `1`, expected a string for `version`"},
        {R"({"version":"1.0.2","pub_date":"2026-02-30T10:00:00Z","url":"u","signature":"s"})",
            "invalid value for `pub_date`: 2026-02-30T10:00:00Z is not a date in RFC 3339 form"},
        {R"({"version":"1.0.2","platforms":{"linux-x86_64":{"url":"u"}}})", "missing field `signature` in `linux-x86_64`"},
        {R"([1])", "invalid type: a sequence, expected a release document"},
    };
    // For the integer case only the start and end of the text are fixed; how the wrong value is
    // described in between may vary. The other reasons must match exactly.
    for (auto const& c : cases) {
        auto text = refusal(c.json);
        if (std::string_view(c.text).starts_with("invalid type: integer"))
            EXPECT_TRUE(text.starts_with("invalid type:") && text.ends_with("expected a string for `version`")) << text;
        else
            EXPECT_EQ(text, c.text);
    }
    // Read directly because refusal() hands back only the text. The not_json flag marks a body
    // that is not JSON at all, unlike `[1]`, which is JSON of the wrong shape.
    auto not_json = app::read_feed_document("<html>");
    ASSERT_FALSE(not_json);
    EXPECT_TRUE(not_json.error().not_json);
}

TEST(FeedDocument, DatesInRfc3339Form)
{
    // Lower-case t and z, a space as separator, a leap second and 29 February of a leap year are
    // all accepted.
    for (char const* good : {"2026-12-17T10:00:00Z", "2024-02-29t23:59:60z", "2026-01-01 00:00:00.123456-05:30"})
        EXPECT_TRUE(app::is_rfc3339(good)) << good;
    // Each breaks one rule: no time, a 29 February outside a leap year, month 13, hour 24, no
    // offset, a point without digits, an offset without its colon.
    for (char const* bad : {"2026-12-17", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-17T24:00:00Z",
             "2026-12-17T10:00:00", "2026-12-17T10:00:00.Z", "2026-12-17T10:00:00+0100"})
        EXPECT_FALSE(app::is_rfc3339(bad)) << bad;
}

// Placeholders work with plain braces and with braces written as %7B and %7D. In the filled-in
// version + becomes %2B and é its two UTF-8 bytes, while the space stays as it is.
TEST(FeedRequest, PlaceholdersAreFilledTheEncodedOnesFirst)
{
    BuildFacts build {"1.0.1+b é", "windows", "x86_64", "nsis"};
    EXPECT_EQ(app::feed_request_address(
                  "https://h/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D?b={{bundle_type}}&v={{current_version}}", build),
        "https://h/windows/x86_64/1.0.1%2Bb %C3%A9?b=nsis&v=1.0.1%2Bb %C3%A9");
    EXPECT_EQ(app::feed_request_address("https://h/updates/latest.json", build), "https://h/updates/latest.json");
}

// The lookup tries os-arch-bundle first and then os-arch. With the bundle "unknown" only the plain
// key counts, so the entry "linux-x86_64-unknown" is passed over although it exists. The error
// names just the keys that were tried: two for nsis, one for unknown.
TEST(FeedPlatform, TheBundleKeyThenThePlainOne)
{
    BuildFacts windows {"1.0.1", "windows", "x86_64", "nsis"};
    BuildFacts linux {"1.0.1", "linux", "x86_64", "unknown"};
    auto both = feed(R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"plain","signature":"s"},
        "windows-x86_64-nsis":{"url":"nsis","signature":"s"},"linux-x86_64-unknown":{"url":"never","signature":"s"},
        "linux-x86_64":{"url":"linux","signature":"s"}}})");
    EXPECT_EQ(app::pick_platform(both, windows)->url, "nsis");
    EXPECT_EQ(app::pick_platform(both, linux)->url, "linux");
    auto plain = feed(R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"plain","signature":"s"}}})");
    EXPECT_EQ(app::pick_platform(plain, windows)->url, "plain");
    // An msi entry is no substitute for an nsis build; the lookup fails instead of handing over
    // another kind of installer.
    auto other = feed(R"({"version":"1.0.2","platforms":{"windows-x86_64-msi":{"url":"msi","signature":"s"}}})");
    auto missing = app::pick_platform(other, windows);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
        "the platform `windows-x86_64-nsis` or `windows-x86_64` was not found in the response `platforms` object");
    EXPECT_EQ(app::pick_platform(other, linux).error(),
        "the platform `linux-x86_64` was not found in the response `platforms` object");
}

// Equal versions are not newer, with or without a leading v, but a differing build suffix is:
// 1.0.1+b is offered over 1.0.1+a. When the running version cannot be parsed, the answer is false,
// even for 9.9.9.
TEST(FeedVersion, OnlyANewerReleaseIsOffered)
{
    struct Case {
        char const* running;
        char const* offered;
        bool newer;
    } const cases[] = {
        {"1.0.1", "1.0.1", false}, {"1.0.1", "1.0.0", false}, {"1.0.1", "v1.0.1", false}, {"1.0.1", "1.0.2-beta.1", true},
        {"1.0.2-beta.1", "1.0.2", true}, {"1.0.1", "1.0.2", true}, {"1.0.1+a", "1.0.1+b", true}, {"not a version", "9.9.9", false},
    };
    for (auto const& c : cases) {
        auto document = feed(std::string(R"({"version":")") + c.offered + R"(","url":"u","signature":"s"})");
        EXPECT_EQ(app::is_newer_release(document, c.running), c.newer) << c.running << " -> " << c.offered;
    }
}

// Scheme, host and port must agree after normalising. Host case, user information and an explicit
// :443 on https make no difference. IPv4 spellings reduce to one number: 127 * 2^24 + 1 =
// 2130706433 is 127.0.0.1. The IPv6 loopback remains a different host from the IPv4 one.
TEST(Address, OriginsCompareAsTheClientConnects)
{
    struct Case {
        char const* a;
        char const* b;
        bool same;
    } const cases[] = {
        {"https://vashmorrow.example/updates/latest.json", "https://vashmorrow.example/dl/app", true},
        {"https://vashmorrow.example/x", "https://VASHMORROW.Example/y", true},
        {"https://vashmorrow.example/x", "HTTPS://vashmorrow.example:443/y", true},
        {"https://vashmorrow.example/x", "http://vashmorrow.example/y", false},
        {"https://vashmorrow.example/x", "https://vashmorrow.example:8443/y", false},
        {"https://vashmorrow.example/x", "https://other.example/y", false},
        {"https://vashmorrow.example/x", "https://vashmorrow.example.other.example/y", false},
        {"https://vashmorrow.example/x", "https://127.0.0.1/y", false},
        {"https://127.0.0.1/x", "https://127.1/y", true},
        {"https://127.0.0.1/x", "https://0x7f.0.0.1/y", true},
        {"https://127.0.0.1/x", "https://2130706433/y", true},
        {"https://[::1]/x", "https://[0:0::1]/y", true},
        {"https://[::1]/x", "https://127.0.0.1/y", false},
        {"https://user@vashmorrow.example/x", "https://vashmorrow.example/y", true},
    };
    for (auto const& c : cases) {
        auto a = app::parse_address(c.a);
        auto b = app::parse_address(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->same_origin(*b), c.same) << c.a << " " << c.b;
    }
    for (char const* none : {"", "vashmorrow.example/x", "file:///etc/passwd", "https://", "https://:443/", "https://a b/"})
        EXPECT_FALSE(app::parse_address(none)) << none;
    // The length is given because a plain literal would end at the zero byte, and only the 17
    // characters before it would be tested. With all 21 the embedded zero must lead to a refusal.
    EXPECT_FALSE(app::parse_address(std::string_view("https://a.example\0.b/", 21)));
}

}
