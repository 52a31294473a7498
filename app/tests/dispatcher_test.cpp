#include "app/dispatcher.hpp"

#include "fake_host.hpp"

#include <gtest/gtest.h>

namespace {

struct Harness {
    testing_support::FakeHost host;
    app::AppContext context {{}, "Vashmorrow", "1.0.1", app::identifier, nullptr};
    app::UpdateState update;
    app::App app {host, context, std::make_shared<app::PanelState>(), update};

    std::pair<bool, std::optional<std::expected<host::Json, std::string>>> call(std::string name)
    {
        auto target = std::make_shared<testing_support::RecordingTarget>();
        host::Invocation invocation {std::move(name), host::Json::object(), "panel", host::Responder(target)};
        bool taken = app::dispatch_command(app, invocation);
        return {taken, target->answer};
    }
};

TEST(Dispatcher, UpdateStateAnswersThePhaseInline)
{
    Harness h;
    auto [taken, answer] = h.call("update_state");
    EXPECT_TRUE(taken);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, "current");
    h.update.swap(app::UpdatePhase::Ready);
    EXPECT_EQ(*h.call("update_state").second.value(), "ready");
}

TEST(Dispatcher, NamesMatchWholeAndWithCase)
{
    Harness h;
    for (auto name : {"Update_state", "update_state ", "update", "update_statex", "", "no_such_command"}) {
        auto [taken, answer] = h.call(name);
        EXPECT_FALSE(taken) << name;
        EXPECT_FALSE(answer) << name; // the host refuses calls not taken
    }
}

TEST(Dispatcher, TableHoldsEachNameOnce)
{
    std::set<std::string_view> names;
    for (auto const& command : app::commands()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_NE(command.run_inline == nullptr, command.start_task == nullptr) << command.name;
    }
}

}
