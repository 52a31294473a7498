// The page the build compiled in: the table the build machine's generator made from the built page, with
// its compressed bytes taken in by the assembler for the system the app is built for.
#include "app/asset_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(CarriedPage, TheTableHoldsTheBuiltPageOneEntryAfterAnother)
{
    auto const& table = app::asset_table();
    ASSERT_FALSE(table.entries.empty());
    EXPECT_EQ(table.entry_page, "/index.html");
    auto const index = std::find_if(table.entries.begin(), table.entries.end(),
        [](host::AssetEntry const& entry) { return entry.key == "/index.html"; });
    ASSERT_NE(index, table.entries.end());
    EXPECT_EQ(index->mime, "text/html");
    EXPECT_GT(index->size, 0u);
    // One blob, in the order of the table: each entry's bytes start where the one before ends.
    char const* next = table.entries.front().stored.data();
    std::size_t total = 0;
    for (auto const& entry : table.entries) {
        EXPECT_FALSE(entry.stored.empty()) << entry.key;
        EXPECT_EQ(entry.stored.data(), next) << entry.key;
        next = entry.stored.data() + entry.stored.size();
        for (char c : entry.stored) total += static_cast<unsigned char>(c);
    }
    EXPECT_GT(total, 0u); // the bytes can be read, and are not all zero
}

}
