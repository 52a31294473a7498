#pragma once
// The update task: for the life of the process, on the thread "update", it asks the feed, downloads and
// checks a newer release, waits until neither the game nor a setup is at work, leaves the note
// "app-updated" for the next start and installs; between cycles it sleeps six hours.
#include "app/address.hpp"
#include "app/app.hpp"
#include "app/update_phase.hpp"
#include "app/updater.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace app {

inline constexpr std::chrono::seconds update_cycle_sleep {21'600};
inline constexpr std::chrono::seconds update_wait_period {30};

// Only the test build sets these: a key, trust and waits of the test's own.
struct UpdateTesting {
    std::string pubkey;
    mc::AgentTesting agent;
    std::chrono::milliseconds wait_period = update_wait_period;
    std::chrono::milliseconds cycle_sleep = update_cycle_sleep;
};

// Everything the task reaches outside itself, so that tests can stand in for the clock, the game and the
// end of the process.
struct UpdateWorld {
    host::Host& host;
    UpdateState& state;
    std::string running_version;
    std::atomic<bool>& setup_busy;
    std::function<bool()> game_running;
    std::function<bool()> setup_window_open;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::optional<std::filesystem::path>()> config_dir;
    std::function<std::expected<Updater, std::string>()> make_updater;
    EndProcess end_process;
    std::chrono::milliseconds wait_period = update_wait_period;
    std::chrono::milliseconds cycle_sleep = update_cycle_sleep;
};

// A downloaded and checked release, waiting to be installed.
struct ReadyUpdate {
    Updater updater;
    UpdateOffer offer;
    DownloadedUpdate file;
};

// One check: nothing, or a release downloaded with its signature checked.
std::optional<ReadyUpdate> check_and_download_update(UpdateWorld& world);

// The cycles, until `stop` is requested (which only tests do).
void update_task(UpdateWorld& world, std::stop_token stop = {});

// The settings of the carried configuration's updater, with the feed address the hook read from it.
std::expected<UpdaterSettings, std::string> updater_settings(App const& app, Address const& feed,
    UpdateTesting const* testing);

// The world of the program: the game, the setup flag and window, real sleeps, the config folder.
UpdateWorld program_update_world(App& app, Address const& feed, UpdateTesting const* testing);

// The body of the thread "update"; never returns.
[[noreturn]] void run_update_thread(App& app, Address feed, UpdateTesting const* testing = nullptr);

}
