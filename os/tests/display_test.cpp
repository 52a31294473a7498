// portable: built and tested for Windows too
#include "os/display.hpp"

#include <gtest/gtest.h>

namespace {

#ifdef _WIN32
// Under Wine inside Xvfb the display reports its mode like any Windows display does.
TEST(DisplayFrequency, TheCurrentModeHasARate)
{
    auto hz = os::display_frequency_hz();
    ASSERT_TRUE(hz.has_value());
    EXPECT_LT(*hz, 1000u);
}
#else
TEST(DisplayFrequency, NothingReportsARateHere)
{
    EXPECT_EQ(os::display_frequency_hz(), std::nullopt);
}
#endif

}
