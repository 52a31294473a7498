/*
 * Checks how request paths are matched to table keys and how stored Brotli data becomes the served
 * body. The fixture compresses each body, records its uncompressed size beside it and rebuilds the
 * table, and the tests then resolve, serve or damage those entries. Entry positions follow the
 * order of the add calls, which the tests rely on when they index into the fixture.
 */
#include "host/asset_table.hpp"

#include "brotli_compress.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// A small table made the way the build makes it: every value compressed with Brotli.
struct Fixture {
    // A deque leaves its elements in place when it grows. In a vector, short strings would move
    // with their characters, and a view of them would dangle.
    std::deque<std::string> stored;
    std::vector<host::AssetEntry> entries;
    host::AssetTable table;

    void add(std::string_view key, std::string_view mime, std::string const& body)
    {
        stored.push_back(testing_support::brotli_compress(body));
        // The size is that of the body before compression, which decompression is held to.
        entries.push_back({key, mime, stored.back(), body.size()});
        // Made anew after each add, as the grown vector may have moved its entries.
        table = host::AssetTable {entries, "/index.html"};
    }
};

Fixture page()
{
    Fixture f;
    f.add("/index.html", "text/html", "<!doctype html><div id=root></div>");
    f.add("/assets/index-ABCDEFGH.js", "text/javascript", std::string(5000, 'x') + "console.log(1)");
    f.add("/about.html", "text/html", "about");
    f.add("/docs/index.html", "text/html", "docs");
    return f;
}

// Query and fragment are cut off, %2D is decoded to a hyphen, and empty or dot segments vanish. A
// path that matches no key, even with .html added, gets the fallback page.
TEST(AssetTable, RequestPathsResolveToKeys)
{
    auto f = page();
    struct Case {
        std::string_view request;
        std::string_view key;
    } const cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"index.html?screen=setup&from=install", "/index.html"},
        {"/assets/index-ABCDEFGH.js", "/assets/index-ABCDEFGH.js"},
        {"/assets/index-ABCDEFGH.js#x", "/assets/index-ABCDEFGH.js"},
        {"/assets/index%2DABCDEFGH.js", "/assets/index-ABCDEFGH.js"},
        {"/assets//./index-ABCDEFGH.js", "/assets/index-ABCDEFGH.js"},
        {"/about", "/about.html"},
        {"/docs/", "/docs/index.html"},
        {"/assets/missing-12345678.js", "/index.html"},
        {"/ASSETS/index-ABCDEFGH.js", "/index.html"}, // keys match with case
        {"/../../etc/passwd", "/index.html"},
    };
    for (auto const& c : cases) {
        auto const* entry = host::resolve_asset(f.table, c.request);
        ASSERT_NE(entry, nullptr) << c.request;
        EXPECT_EQ(entry->key, c.key) << c.request;
    }
}

TEST(AssetTable, ServedBytesAreTheDecompressedFile)
{
    auto f = page();
    auto served = host::serve_asset(f.table, "/assets/index-ABCDEFGH.js");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, std::string(5000, 'x') + "console.log(1)");
    EXPECT_EQ(served->mime, "text/javascript");
    // The body is 5014 bytes, nearly all one letter, so a smaller stored size shows that
    // compression took place.
    EXPECT_LT(f.stored[1].size(), served->body.size());
}

TEST(AssetTable, DamagedEntryIsNotServed)
{
    auto f = page();
    f.stored[0][f.stored[0].size() / 2] ^= 0x5a;
    f.entries[0].stored = f.stored[0].substr(0, f.stored[0].size() - 1);
    EXPECT_FALSE(host::decompress_asset(f.entries[0]));
    auto wrong_size = f.entries[1];
    // The compressed bytes are intact here; only the recorded size is off, 5015 instead of 5014.
    wrong_size.size += 1;
    EXPECT_FALSE(host::decompress_asset(wrong_size));
}

TEST(AssetTable, EmptyTableServesNothing)
{
    host::AssetTable empty;
    // With no entries even the fallback key finds nothing, so the answer is null.
    EXPECT_EQ(host::resolve_asset(empty, "/"), nullptr);
    EXPECT_FALSE(host::serve_asset(empty, "/"));
}

}
