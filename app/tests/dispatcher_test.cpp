/*
 * Sends command names through the dispatcher on a recording host and checks which are taken, what
 * comes back, and the command table itself.
 */
#include "app/dispatcher.hpp"

#include "fake_host.hpp"

#include <gtest/gtest.h>

namespace {

using Harness = testing_support::AppHarness;

TEST(Dispatcher, UpdateStateAnswersThePhaseInline)
{
    Harness h;
    auto [taken, answer] = h.dispatch("update_state");
    EXPECT_TRUE(taken);
    // dispatch doesn't wait, so an answer here means the command had settled by the time the call
    // returned.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, "current");
    h.update.swap(app::UpdatePhase::Ready);
    EXPECT_EQ(*h.dispatch("update_state").answer.value(), "ready");
}

TEST(Dispatcher, NamesMatchWholeAndWithCase)
{
    Harness h;
    for (auto name : {"Update_state", "update_state ", "update", "update_statex", "", "no_such_command"}) {
        auto [taken, answer] = h.dispatch(name);
        EXPECT_FALSE(taken) << name;
        EXPECT_FALSE(answer) << name; // the host refuses calls not taken
    }
}

TEST(Dispatcher, TableHoldsEachNameOnce)
{
    std::set<std::string_view> names;
    for (auto const& command : app::commands()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        // Unequal null tests mean exactly one of the two is set; both or neither would compare
        // equal.
        EXPECT_NE(command.run_inline == nullptr, command.start_task == nullptr) << command.name;
    }
}

}
