/*
 * Checks the rounding of memory sizes, the choice of graphics adapter and the log line made from
 * both, using made-up values. The last test reads the real machine instead, so it compares the
 * results with each other and not with fixed numbers.
 */
#include "app/machine.hpp"

#include "captured_log.hpp"

#include <gtest/gtest.h>

using app::Graphics;

namespace {

os::GraphicsAdapter adapter(std::u16string description, std::uint64_t mib, bool software = false)
{
    return { std::move(description), mib * 1'048'576, software };
}

}

TEST(MachineFacts, MemoryRoundsToTheNearestGibibyteHalvesUp)
{
    // Exactly 15.5 GiB gives 16 and one byte less gives 15. For UINT64_MAX, adding half a gibibyte
    // before dividing would wrap round to 0; 17,179,869,183 is expected.
    std::uint64_t const gib = 1ull << 30;
    EXPECT_EQ(app::memory_gb_from_bytes(15 * gib + gib / 2), 16u);
    EXPECT_EQ(app::memory_gb_from_bytes(15 * gib + gib / 2 - 1), 15u);
    EXPECT_EQ(app::memory_gb_from_bytes(536'870'911), 0u);
    EXPECT_EQ(app::memory_gb_from_bytes(UINT64_MAX), UINT64_MAX >> 30);
    EXPECT_EQ(app::machine_facts_from(std::nullopt, 8, std::nullopt).memory_gb, 0u);
}

TEST(MachineFacts, TheAdapterWithMostMemoryOfItsOwnWinsAndTheEarlierOnATie)
{
    // The software adapter reports the most memory and must still lose. The two cards tie at 4096,
    // so the earlier one wins, with the blanks around its name removed.
    auto chosen = app::choose_graphics(std::vector { adapter(u"  First Card ", 4096), adapter(u"Second Card", 4096),
        adapter(u"Basic Render Driver", 8192, true) });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "First Card");
    EXPECT_EQ(chosen->memory_mb, 4096u);

    auto bigger = app::choose_graphics(std::vector { adapter(u"Small", 512), adapter(u"Big", 8192) });
    EXPECT_EQ(bigger->name, "Big");

    EXPECT_FALSE(app::choose_graphics(std::vector { adapter(u"Basic Render Driver", 0, true) }));
    EXPECT_FALSE(app::choose_graphics(std::nullopt));

    // A name of 128 units with no terminator must be read whole. The lone surrogate has no UTF-8
    // form and becomes U+FFFD, leaving 127 letters.
    std::u16string full(128, u'x');
    full[0] = char16_t(0xD800); // an unpaired surrogate
    auto long_name = app::choose_graphics(std::vector { adapter(full, 1) });
    EXPECT_EQ(long_name->name, "\uFFFD" + std::string(127, 'x'));
}

TEST(MachineFacts, OneLogLineSaysWhatWasFound)
{
    app::MachineFacts with { Graphics { "Card X", 6144 }, 16, 12 };
    EXPECT_EQ(app::machine_facts_line(with), "pc: 16 GB of memory, 12 threads, graphics Card X with 6144 MB of its own");
    app::MachineFacts without { std::nullopt, 8, 4 };
    EXPECT_EQ(app::machine_facts_line(without), "pc: 8 GB of memory, 4 threads, graphics not known");
}

TEST(MachineFacts, ReadOnceAndLoggedOnce)
{
    // The line is logged on the first read in the process, so the capture has to be in place
    // before it.
    testing_support::CapturedLog log;
    auto const& first = app::read_machine_facts();
    auto const& second = app::read_machine_facts();
    app::flush_log();
    // Equal addresses show that the second call gave back the same stored facts.
    EXPECT_EQ(&first, &second);
    EXPECT_GT(first.memory_gb + first.threads, 0u);
    std::string logged = log.out.str();
    auto at = logged.find("pc: ");
    // Must stop the test when nothing is found, since npos + 1 is 0 and the next search would
    // start over from the beginning.
    ASSERT_NE(at, std::string::npos) << logged;
    EXPECT_EQ(logged.find("pc: ", at + 1), std::string::npos) << logged;
    EXPECT_NE(logged.find(app::machine_facts_line(first)), std::string::npos) << logged;
}
