#pragma once
// The app's view of the game: the folders every command works in, found afresh at every call, and the
// two status commands that read the game's side: the server's status and the report on the mods of the
// installation the player used last.
#include "app/app.hpp"
#include "app/config.hpp"
#include "mc/folders.hpp"
#include "mc/pack.hpp"
#include "mc/ping.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace app {

// PANEL_GAME_DIR, else the gameDir of settings.json, else %APPDATA%\.minecraft.
std::optional<os::Path> find_game_dir();
// The same rule with a configuration the caller has already loaded.
std::optional<os::Path> game_dir_from_config(AppConfig const& config);
std::optional<mc::Folders> find_folders(App const& app);

// Runs `work` on the blocking-task pool and answers the call with what it gives, or with `fallback` when
// it throws: the status commands answer the page's polls with something it can show, never a failure.
void answer_from_pool(App& app, host::Invocation call, std::function<host::Json()> work, host::Json fallback);

// Task commands. Neither ever answers a failure: whatever goes wrong shrinks the answer instead.
void server_status(App& app, host::Invocation call);
void mods_report(App& app, host::Invocation call);

// {"state":"online",...} from a ping that worked, {"state":"offline"} from one that did not.
host::Json status_answer(std::expected<mc::PingResult, mc::PingError> const& ping);
// {"state":"unset"} without an address (nothing is sent), else the status after one ping.
host::Json server_status_answer(std::optional<mc::ServerAddress> const& address);
// Whole milliseconds, rounded down; a negative span counts as none.
std::uint64_t whole_milliseconds(std::chrono::nanoseconds span);

// What the report is made from: the configuration, and the pack index with the installation folder
// it belongs to, both or neither.
struct ModsReportInput {
    AppConfig config;
    std::optional<mc::PackIndex> index;
    std::optional<os::Path> own;
};

// The report on the mods of the installation the launcher used last; it reads and never writes.
host::Json make_mods_report(ModsReportInput const& input);
// The answer when the report could not be made at all.
host::Json empty_mods_report();

}
