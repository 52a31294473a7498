#pragma once
// The app's view of the game: the folders every command works in, found afresh at every call.
#include "app/app.hpp"
#include "app/config.hpp"
#include "mc/folders.hpp"

#include <optional>

namespace app {

// PANEL_GAME_DIR, else the gameDir of settings.json, else %APPDATA%\.minecraft.
std::optional<os::Path> find_game_dir();
// The same rule with a configuration the caller has already loaded.
std::optional<os::Path> game_dir_from_config(AppConfig const& config);
std::optional<mc::Folders> find_folders(App const& app);

}
