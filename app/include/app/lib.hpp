#pragma once
// The program's start: single instance, log, shared state, the carried configuration, the app, and the
// event loop until the process ends.
#include "app/address.hpp"
#include "app/app.hpp"
#include "app/setup_window.hpp"
#include "app/update.hpp"
#include "mc/download.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct RunOptions {
    std::vector<std::string> args; // handed to the running program by a second start, otherwise unused
    // Test builds only; see host::GtkHostOptions.
    bool automation = false;
    std::string tray_item_on_sigusr1;
    // The test build's own key, trust and waits for the update, taken by the start-up hook in place of
    // the carried key.
    std::optional<UpdateTesting> update_testing;
    // Test builds only: a test certificate trusted and the download hosts reached on loopback.
    std::optional<mc::AgentTesting> agent_testing;
};

// Never returns: the process ends with the event loop's exit code.
[[noreturn]] void run(RunOptions options);

// How the start-up hook starts what it leaves running; tests give their own to see what would start.
struct ThreadStarters {
    std::function<void(App&)> mods_update;             // a mods_update_thread
    std::function<void(App&, SetupMode)> setup_window; // a setup_window_thread
    // The thread "update" with the feed's address; a failure is the system's text for it.
    std::function<std::expected<void, std::string>(App&, Address const&)> update;
    std::function<void(App&)> site; // start_site_fetch: the thread "hosted", which never fails the hook
    // start_dock: the thread "dock", last; a thread that cannot be started fails the hook.
    std::function<std::expected<void, std::string>(App&)> dock;
};

// The threads of the program itself.
ThreadStarters program_thread_starters();

// The start-up hook: runs once on the main thread when the loop is ready, before any window. In order:
// the tray, the restart after a crash, the marker files of an update and of the setup, the update, the
// site and the dock. Only the tray and the start of the dock's thread can fail it.
std::expected<void, std::string> set_up_app(App& app, ThreadStarters const& starters);

// The feed the update asks, read from the carried configuration's updater settings, or the reason it
// does not look for updates. A non-empty `key` (the test build's) stands in for the carried one.
std::expected<Address, std::string> update_feed(nlohmann::ordered_json const& config, std::string_view key = {});

}
