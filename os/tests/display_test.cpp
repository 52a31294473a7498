// portable: built and tested for Windows too
#include "os/display.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Under Wine inside Xvfb the display reports its mode like any Windows display does.
TEST(DisplayFrequency, TheCurrentModeHasARate)
{
    auto hz = os::display_frequency_hz();
    ASSERT_TRUE(hz.has_value());
    EXPECT_LT(*hz, 1000u);
}

// The looked-up calls answer for the primary monitor's DPI, which Wine keeps at 96: the size Windows
// gives there, the same as the plain metric.
TEST(SmallIconSize, ThePrimaryMonitorsSizeAt96Dpi)
{
    ASSERT_EQ(GetDpiForSystem(), 96u);
    EXPECT_EQ(os::small_icon_size(), GetSystemMetricsForDpi(SM_CXSMICON, 96));
    EXPECT_EQ(os::small_icon_size(), 16);
}
#else
TEST(DisplayFrequency, NothingReportsARateHere)
{
    EXPECT_EQ(os::display_frequency_hz(), std::nullopt);
}
#endif

}
