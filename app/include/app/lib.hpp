#pragma once
// The program's start: single instance, log, shared state, the carried configuration, the app, and the
// event loop until the process ends.
#include "app/app.hpp"
#include "app/update.hpp"
#include "mc/download.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct RunOptions {
    std::vector<std::string> args; // handed to the running program by a second start, otherwise unused
    // Test builds only; see host::GtkHostOptions.
    bool automation = false;
    std::string tray_item_on_sigusr1;
    // The test build's own key, trust and waits for the update; with them the update starts once the
    // loop is ready.
    std::optional<UpdateTesting> update_testing;
    // Test builds only: a test certificate trusted and the download hosts reached on loopback.
    std::optional<mc::AgentTesting> agent_testing;
};

// Never returns: the process ends with the event loop's exit code.
[[noreturn]] void run(RunOptions options);

// The start-up hook: runs once on the main thread when the loop is ready, before any window.
std::expected<void, std::string> set_up_app(App& app);

}
