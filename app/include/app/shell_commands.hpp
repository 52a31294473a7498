#pragma once
// The commands the app shell answers itself, inline on the main thread.
#include "app/app.hpp"
#include "app/config.hpp"
#include "os/files.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace app {

std::expected<host::Json, std::string> open_map(App& app, host::Invocation const& call);
std::expected<host::Json, std::string> open_mods_folder(App& app, host::Invocation const& call);
std::expected<host::Json, std::string> panel_info(App& app, host::Invocation const& call);
std::expected<host::Json, std::string> panel_state(App& app, host::Invocation const& call);
std::expected<host::Json, std::string> close_setup(App& app, host::Invocation const& call);
std::expected<host::Json, std::string> open_launcher(App& app, host::Invocation const& call);

// The folder open_mods_folder opens: the mods folder of the installation used last, else the game
// folder's own mods folder, else the game folder; nothing when none of them is a folder.
std::expected<os::Path, std::string> mods_folder_target(AppConfig const& config);

// Where the launcher is started from: the Store's shell address through explorer.exe, else the
// program in Program Files (x86), else in Program Files.
struct LauncherStart {
    os::Path program;
    std::vector<std::string> arguments;
};
std::optional<LauncherStart> find_launcher_start();

}
