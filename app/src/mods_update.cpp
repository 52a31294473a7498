/*
 * Decides after an app update whether the setup window opens to update the mods. The work runs on
 * a thread of its own, as it first waits for the game to close, and it reads the setup status only
 * then.
 */
#include "app/mods_update.hpp"

#include "app/log.hpp"
#include "app/setup_status.hpp"
#include "app/setup_window.hpp"
#include "app/threads.hpp"
#include "mc/running.hpp"

#include <thread>

namespace app {

void wait_for_mods_update(App& app, Sleep const& sleep)
{
    auto logger = log("panel_app_lib::setup");
    if (mc::is_game_running()) {
        // However long the player plays, the log says it once.
        logger->info("setup: the mods update waits for the game to close");
        // The game was just seen running, so it sleeps before it looks again.
        do sleep(mods_update_wait_period);
        while (mc::is_game_running());
    }
    auto view = read_setup_status(app);
    // With a problem in the status its other fields are not relied on, and the log gives both as
    // false.
    bool const known = !view.problem;
    if (known && view.wasSetUp && view.update && !view.ready) {
        logger->info("setup: the app was updated with a new list, the mods update runs");
        open_setup_window(app, SetupMode::AfterUpdate);
        return;
    }
    logger->info("setup: no mods update after the app's update (set up before: {}, new list: {})",
        known && view.wasSetUp, known && view.update);
}

void mods_update_thread(App& app)
{
    start_unnamed_thread([&app] { wait_for_mods_update(app, [](std::chrono::seconds period) { std::this_thread::sleep_for(period); }); });
}

}
