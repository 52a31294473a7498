/*
 * Checks app::wait_for_mods_update, which holds back while the game runs and then decides whether
 * the setup page opens for a new mods list. The rig gives it an app with a fake host and replaces
 * sleeping by a callback that returns at once, so the tests see the periods asked for, the setup's
 * log records and the pages opened. In these tests the page opens when a finished setup exists and
 * the list has changed since.
 */
#include "app/mods_update.hpp"

#include "captured_log.hpp"
#include "fake_host.hpp"
#include "setup_rig.hpp"
#include "testing/scoped_env.hpp"
#include "testing/started_child.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::string>;

struct ModsUpdateRig : app_setup_rig::Rig {
    testing_support::AppHarness harness;
    std::vector<std::chrono::seconds> sleeps;
    std::function<void()> on_sleep;

    // One wait, on a thread of its own as in the program; its records of the setup target.
    Records wait()
    {
        testing_support::CapturedLog log;
        // The log capture starts before the thread and is read after join(), so the records are
        // complete. The caller is blocked meanwhile, so the thread can use `sleeps` and `on_sleep`
        // without a lock.
        std::thread([this] {
            app::wait_for_mods_update(harness.app, [this](std::chrono::seconds period) {
                // The period is stored before the hook runs, so a hook that sees size() == 3 is
                // inside the third sleep.
                sleeps.push_back(period);
                if (on_sleep) on_sleep();
            });
        }).join();
        return testing_support::records(log.out.str(), "panel_app_lib::setup");
    }

    std::vector<std::string> pages()
    {
        std::vector<std::string> out;
        for (auto const& spec : harness.host.created) out.push_back(spec.page);
        return out;
    }
};

// Every file under the folder with its bytes: the wait must change none.
std::map<std::string, std::string> tree(fs::path const& root)
{
    std::map<std::string, std::string> out;
    // Folders are entered too, so an empty one added by the wait would show.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        out[entry.path().string()] = entry.is_regular_file() ? testing_support::read_bytes(entry.path()) : "<folder>";
    return out;
}

std::string const no_update_never_set_up = "INFO setup: no mods update after the app's update (set up before: false, new list: false)";

TEST(ModsUpdate, WaitsForTheGameOnceThenDecides)
{
    ModsUpdateRig rig;
    std::optional<testing_support::StartedChild> game;
    // A javaw.exe process under the runtime folder counts as the running game. It has to be up
    // before the wait starts, or there would be no sleep.
    game.emplace(rig.root.path() / "runtime" / "java-runtime-gamma" / "bin", "javaw.exe", std::vector<std::string> {"wait"});
    ASSERT_TRUE(game->started);
    // The player closes the game during the third sleep.
    rig.on_sleep = [&] {
        if (rig.sleeps.size() == 3) game.reset();
    };
    auto records = rig.wait();
    // Three sleeps leave a single waiting record: it is written once, not per round.
    EXPECT_EQ(records, (Records {"INFO setup: the mods update waits for the game to close", no_update_never_set_up}));
    EXPECT_EQ(rig.sleeps, std::vector<std::chrono::seconds>(3, std::chrono::seconds(30)));
    EXPECT_TRUE(rig.pages().empty());
}

TEST(ModsUpdate, SetUpWithThePreviousListOpensTheSetup)
{
    ModsUpdateRig rig;
    rig.complete_setup();
    rig.write_pack("2"); // the list the updated app carries
    // The snapshot comes after the setup and the new list are in place, so a difference later can
    // come from the wait alone.
    auto before = tree(rig.root.path());
    auto records = rig.wait();
    EXPECT_EQ(records, Records {"INFO setup: the app was updated with a new list, the mods update runs"});
    EXPECT_EQ(rig.pages(), std::vector<std::string> {"index.html?screen=setup&from=update"});
    EXPECT_TRUE(rig.sleeps.empty());
    EXPECT_EQ(tree(rig.root.path()), before);
}

TEST(ModsUpdate, NothingOpensWithoutAnEarlierSetupOfAnOlderList)
{
    // Without an earlier setup the record says `new list: false` even where list 2 is there.
    // Unsetting both folder variables after a complete setup gives the same record, as the setup
    // can no longer be found.
    struct Case {
        char const* name;
        std::function<void(ModsUpdateRig&, testing_support::ScopedEnv&)> prepare;
        std::string record;
    } const cases[] = {
        {"never set up", [](ModsUpdateRig&, testing_support::ScopedEnv&) {}, no_update_never_set_up},
        {"never set up, with a newer list", [](ModsUpdateRig& rig, testing_support::ScopedEnv&) { rig.write_pack("2"); },
            no_update_never_set_up},
        {"no folders",
            [](ModsUpdateRig& rig, testing_support::ScopedEnv& env) {
                rig.complete_setup();
                rig.write_pack("2");
                env.set("PANEL_GAME_DIR", std::nullopt);
                env.set("APPDATA", std::nullopt);
            },
            no_update_never_set_up},
        {"already on the new list", [](ModsUpdateRig& rig, testing_support::ScopedEnv&) { rig.complete_setup(); },
            "INFO setup: no mods update after the app's update (set up before: true, new list: false)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ModsUpdateRig rig;
        testing_support::ScopedEnv env;
        c.prepare(rig, env);
        EXPECT_EQ(rig.wait(), Records {c.record});
        EXPECT_TRUE(rig.pages().empty());
        EXPECT_TRUE(rig.sleeps.empty());
    }
}

}
