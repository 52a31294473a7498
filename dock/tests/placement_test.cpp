// portable: built and tested for Windows too
#include "dock/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dock {
namespace {

// The work area shared by the table rows. Its bottom is 1040, so a tab centred on its full height
// has its middle at 520.
constexpr Rect work { 0, 0, 1920, 1040 };
constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
constexpr auto min32 = std::numeric_limits<std::int32_t>::min();

// px multiplies a value by a scale and gives a 32-bit pixel count. Halves move away from zero, so
// 525 x 1.5 = 787.5 gives 788 and the negative gives -788. A product beyond the 32-bit range stops
// at the nearest limit, and NaN gives 0. The product 1e300 x 1e10 overflows even a double to
// infinity, which must still end at max32.
TEST(Px, RoundsHalvesAwayFromZeroWithinThe32BitRange)
{
    struct Case {
        double v, scale;
        std::int32_t want;
    } const cases[] = {
        { 420, 1.0, 420 },
        { 525, 1.5, 788 }, // 787.5
        { -525, 1.5, -788 },
        { 8, 1.5, 12 },
        { 0.5, 1.0, 1 },
        { -0.5, 1.0, -1 },
        { 1e300, 1e10, max32 },
        { -1e300, 1e10, min32 },
        { std::numeric_limits<double>::infinity(), 1.0, max32 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0, 0 },
        { 0, std::numeric_limits<double>::infinity(), 0 }, // 0 × inf is NaN
    };
    for (auto const& c : cases)
        EXPECT_EQ(px(c.v, c.scale), c.want) << c.v << " x " << c.scale;
}

// 96 DPI is scale 1, so 144 gives 144 / 96 = 1.5. An unknown DPI and a DPI of 0 both count as 96,
// which keeps a failed query from shrinking the panel to nothing.
TEST(ScaleForDpi, FallsBackToOne)
{
    EXPECT_EQ(scale_for_dpi(std::nullopt), 1.0);
    EXPECT_EQ(scale_for_dpi(0u), 1.0);
    EXPECT_EQ(scale_for_dpi(96u), 1.0);
    EXPECT_EQ(scale_for_dpi(144u), 1.5);
}

// Each row gives the launcher's state, bounds, work area, DPI and foreground kind, and the
// placement expected from them. The panel goes beside the launcher where it fits. Otherwise a tab
// lies over the launcher's right edge, and with unusable input there is nothing to show.
TEST(ComputePlacement, Table)
{
    DockConfig const plain;
    // Text scale enlarges the panel and the tab but not the gap: 420, 28 and 140 times 1.25 give
    // 525, 35 and 175, while the gap stays at 8. DPI scaling comes later, inside
    // compute_placement.
    DockConfig const large = dock_config_for_text_scale(default_dock_target(), 1.25);
    EXPECT_EQ(large.panel_width, 525);
    EXPECT_EQ(large.tab_width, 35);
    EXPECT_EQ(large.tab_height, 175);
    EXPECT_EQ(large.gap, 8);
    using enum PlacementMode;
    auto const fg = ForegroundKind::Launcher;
    struct Case {
        char const* name;
        ShowState state;
        std::optional<Rect> launcher;
        std::optional<Rect> area;
        std::optional<std::uint32_t> dpi;
        ForegroundKind foreground;
        // A reference, so the configurations must outlive the table; plain and large are locals
        // declared before it.
        DockConfig const& config;
        // With plain at 96 DPI the panel needs 8 + 420 = 428 pixels beside the launcher. A right
        // edge of 1492 just fits, as 1492 + 428 = 1920, and so does a left edge of 428. The tab is
        // 28 x 140, centred on the part of the launcher inside the work area: for 100 to 800 the
        // middle is 450, so it spans 380 to 520. At 144 DPI the large tab is 53 x 263, and its top
        // is (1040 - 263) / 2, cut to 388.
        PanelPlacement want;
    } const cases[] = {
        { "right", ShowState::Normal, Rect { 100, 100, 1100, 800 }, work, 96, fg, plain,
            { Right, { 1108, 100, 1528, 800 }, PanelLayer::Normal } },
        { "right exactly fits", ShowState::Normal, Rect { 100, 100, 1492, 800 }, work, 96, fg, plain,
            { Right, { 1500, 100, 1920, 800 }, PanelLayer::Normal } },
        { "left", ShowState::Normal, Rect { 1400, 100, 1920, 800 }, work, 96, fg, plain,
            { Left, { 972, 100, 1392, 800 }, PanelLayer::Normal } },
        { "left exactly fits", ShowState::Normal, Rect { 428, 0, 1600, 300 }, work, 96, fg, plain,
            { Left, { 0, 0, 420, 300 }, PanelLayer::Normal } },
        { "no room: tab", ShowState::Normal, Rect { 300, 100, 1700, 800 }, work, 96, fg, plain,
            { Tab, { 1672, 380, 1700, 520 }, PanelLayer::Topmost } },
        { "maximised", ShowState::Maximised, Rect { 0, 0, 1920, 1040 }, work, 96, fg, plain,
            { Tab, { 1892, 450, 1920, 590 }, PanelLayer::Topmost } },
        { "maximised, panel in front", ShowState::Maximised, Rect { 0, 0, 1920, 1040 }, work, 96,
            ForegroundKind::Panel, plain, { Tab, { 1892, 450, 1920, 590 }, PanelLayer::Topmost } },
        { "maximised, another program in front", ShowState::Maximised, Rect { 0, 0, 1920, 1040 }, work, 96,
            ForegroundKind::Other, plain, { Tab, { 1892, 450, 1920, 590 }, PanelLayer::Hidden } },
        { "maximised with invisible borders past the work area", ShowState::Maximised, Rect { -8, -8, 1928, 1048 },
            work, 96, fg, plain, { Tab, { 1892, 450, 1920, 590 }, PanelLayer::Topmost } },
        { "tab in a short window", ShowState::Maximised, Rect { 0, 1000, 1920, 1100 }, work, 96, fg, plain,
            { Tab, { 1892, 1000, 1920, 1040 }, PanelLayer::Topmost } },
        { "144 DPI, text scale 1.25", ShowState::Normal, Rect { 100, 100, 1100, 800 }, work, 144, fg, large,
            { Right, { 1112, 100, 1900, 800 }, PanelLayer::Normal } },
        { "144 DPI tab", ShowState::Maximised, Rect { 0, 0, 1920, 1040 }, work, 144, fg, large,
            { Tab, { 1867, 388, 1920, 651 }, PanelLayer::Topmost } },
        { "DPI 0 counts as 96", ShowState::Normal, Rect { 100, 100, 1100, 800 }, work, 0u, fg, plain,
            { Right, { 1108, 100, 1528, 800 }, PanelLayer::Normal } },
        { "minimised", ShowState::Minimised, Rect { 100, 100, 1100, 800 }, work, 96, fg, plain,
            { Hidden, {}, PanelLayer::Hidden } },
        { "gone", ShowState::Gone, Rect { 100, 100, 1100, 800 }, work, 96, fg, plain, { Hidden, {}, PanelLayer::Hidden } },
        { "no bounds", ShowState::Normal, std::nullopt, work, 96, fg, plain, { Hidden, {}, PanelLayer::Hidden } },
        { "no monitor", ShowState::Normal, Rect { 100, 100, 1100, 800 }, std::nullopt, 96, fg, plain,
            { Hidden, {}, PanelLayer::Hidden } },
        { "empty", ShowState::Normal, Rect { 100, 100, 100, 800 }, work, 96, fg, plain, { Hidden, {}, PanelLayer::Hidden } },
        { "inverted", ShowState::Normal, Rect { 100, 800, 1100, 100 }, work, 96, fg, plain,
            { Hidden, {}, PanelLayer::Hidden } },
        { "whole 32-bit range", ShowState::Normal, Rect { min32, min32, max32, max32 }, work, 96, fg, plain,
            { Tab, { 1892, 450, 1920, 590 }, PanelLayer::Topmost } },
        { "far right, huge DPI", ShowState::Normal, Rect { max32 - 10, 0, max32, 100 },
            Rect { min32, min32, max32, max32 }, 4'000'000'000u, fg, plain,
            { Left, { -10 - px(8, 4e9 / 96), 0, max32 - 10 - px(8, 4e9 / 96), 100 }, PanelLayer::Normal } },
    };
    // The last two rows check overflow. The whole-range launcher is wider than a 32-bit integer
    // can hold, and the huge DPI takes the panel width to the max32 limit, so edges must be worked
    // out in a wider type.
    for (auto const& c : cases) {
        auto got = compute_placement(c.state, c.launcher, c.area, c.dpi, c.foreground, c.config);
        EXPECT_EQ(got.mode, c.want.mode) << c.name;
        EXPECT_EQ(got.layer, c.want.layer) << c.name;
        // A hidden placement's rectangle has no meaning, so it is compared only for the visible
        // modes.
        if (c.want.mode != Hidden) {
            EXPECT_TRUE(got.rect == c.want.rect) << c.name << ": " << got.rect.left << "," << got.rect.top << ","
                                                 << got.rect.right << "," << got.rect.bottom;
        }
    }
}

// placement_unchanged tells whether a new placement would change anything. A different mode, a
// different layer or, for a visible mode, one differing edge is enough to count as a change.
TEST(PlacementUnchanged, ComparesModeRectWhereItCountsAndLayer)
{
    PanelPlacement const right { PlacementMode::Right, { 1, 2, 3, 4 }, PanelLayer::Normal };
    EXPECT_TRUE(placement_unchanged(right, right));
    EXPECT_FALSE(placement_unchanged(right, { PlacementMode::Left, { 1, 2, 3, 4 }, PanelLayer::Normal }));
    EXPECT_FALSE(placement_unchanged(right, { PlacementMode::Right, { 1, 2, 3, 5 }, PanelLayer::Normal }));
    PanelPlacement const tab { PlacementMode::Tab, { 1, 2, 3, 4 }, PanelLayer::Topmost };
    // Same mode and rectangle, but the layer went from topmost to hidden, as for a maximised
    // launcher when another program comes to the front.
    EXPECT_FALSE(placement_unchanged(tab, { PlacementMode::Tab, { 1, 2, 3, 4 }, PanelLayer::Hidden }));
    // Hidden placements differ only by mode and layer; their rectangles mean nothing.
    EXPECT_TRUE(placement_unchanged({ PlacementMode::Hidden, { 9, 9, 9, 9 }, PanelLayer::Hidden },
        { PlacementMode::Hidden, {}, PanelLayer::Hidden }));
    // A default-made placement must differ from a real hidden one, so going from the default to
    // hidden counts as a change.
    EXPECT_FALSE(placement_unchanged({ PlacementMode::Hidden, {}, PanelLayer::Hidden }, {}));
}

}
}
