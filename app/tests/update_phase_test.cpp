/*
 * Pins the names under which update phases reach the panel, and checks that setting a phase stores
 * it and sends one event, but only when the phase differs from the stored one.
 */
#include "app/update_phase.hpp"

#include "fake_host.hpp"

#include <gtest/gtest.h>

namespace {

using app::UpdatePhase;

TEST(UpdatePhase, WireNames)
{
    EXPECT_EQ(app::update_phase_name(UpdatePhase::Current), "current");
    EXPECT_EQ(app::update_phase_name(UpdatePhase::Checking), "checking");
    EXPECT_EQ(app::update_phase_name(UpdatePhase::Downloading), "downloading");
    EXPECT_EQ(app::update_phase_name(UpdatePhase::Ready), "ready");
}

TEST(UpdatePhase, EachChangeIsToldOnceToThePanel)
{
    testing_support::FakeHost host;
    app::UpdateState state;
    EXPECT_EQ(state.get(), UpdatePhase::Current);
    // Six calls hold two repeats, Checking and Ready, so four events are expected. The closing
    // Current is sent because the phase before it was Ready.
    for (auto phase : {UpdatePhase::Checking, UpdatePhase::Checking, UpdatePhase::Downloading, UpdatePhase::Ready,
             UpdatePhase::Ready, UpdatePhase::Current})
        app::set_update_state(host, state, phase);
    std::vector<std::string> told;
    for (auto const& e : host.events) {
        EXPECT_EQ(e.label, "panel");
        EXPECT_EQ(e.name, "update://changed");
        told.push_back(e.payload.get<std::string>());
    }
    EXPECT_EQ(told, (std::vector<std::string> {"checking", "downloading", "ready", "current"}));
    EXPECT_EQ(state.get(), UpdatePhase::Current);
}

// Even a check without a result must send "current" again, or the panel would stay on "checking".
TEST(UpdatePhase, CheckThatFindsNothingGivesTwoEvents)
{
    testing_support::FakeHost host;
    app::UpdateState state;
    app::set_update_state(host, state, UpdatePhase::Checking);
    app::set_update_state(host, state, UpdatePhase::Current);
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].payload, "checking");
    EXPECT_EQ(host.events[1].payload, "current");
}

}
