#include "os/timer.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

// The system's clocks may count a tick apart, so a wait may look a little shorter than it was.
constexpr auto clock_slack = milliseconds(2);

TEST(Timer, WaitsAtLeastTheSpanOnTheTimerOrItsFallback)
{
    for (auto span : {milliseconds(0), milliseconds(30), milliseconds(120)}) {
        auto start = steady_clock::now();
        auto waited = os::wait_on_timer(span);
        auto elapsed = steady_clock::now() - start;
        ASSERT_TRUE(waited) << waited.error().text;
        EXPECT_GE(elapsed + clock_slack, span) << span.count();

        start = steady_clock::now();
        os::wait_span(span);
        EXPECT_GE(steady_clock::now() - start + clock_slack, span) << span.count();
    }
}

}
