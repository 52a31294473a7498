#pragma once
// After an update of the app: once the game is closed, the setup window opens by itself when the
// player's installation was set up with an earlier mod list than the one the app now carries.
#include "app/app.hpp"

#include <chrono>
#include <functional>

namespace app {

inline constexpr std::chrono::seconds mods_update_wait_period {30};

using Sleep = std::function<void(std::chrono::seconds)>;

// Waits while the game runs, asking again after every sleep of the wait period, then decides on a fresh
// setup status: the setup window opens on this thread in its after-an-update mode, or a record says why
// not. Never on the main thread; it changes no file.
void wait_for_mods_update(App& app, Sleep const& sleep);

// The wait on a short thread of its own, with real sleeps.
void mods_update_thread(App& app);

}
