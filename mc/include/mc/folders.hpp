#pragma once
// The two folders every part of the app works in: the launcher's game folder and the installation folder
// that the setup fills. Nothing here keeps state; the environment is read at every call.
#include "os/files.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace mc {

struct Folders {
    os::Path game;         // the launcher's profile list and version files
    os::Path own;          // the installation folder: mods, packs, settings, state file, staging
    bool game_dir_default; // PANEL_GAME_DIR is not in effect, so the launcher test runs
};

// A folder named by an environment variable or a setting. An empty or relative value counts as unset
// (nothing is ever written relative to the working folder); `ignored` says so, for the caller to log.
struct FolderSetting {
    std::optional<os::Path> path;
    bool ignored = false;
};

FolderSetting folder_from_environment(std::string_view variable);
// The `gameDir` of the player's settings, trimmed; empty or relative counts as none.
FolderSetting folder_from_setting(std::string_view value);

// ASCII letters (lower-cased) and digits of the text; everything else is dropped.
std::string to_folder_name(std::string_view text);

// PANEL_GAME_DIR, else the settings' game folder, else %APPDATA%\.minecraft; nothing without APPDATA.
std::optional<os::Path> game_dir_from(std::optional<os::Path> const& settings_game_dir);

// Both folders, or nothing when the game folder cannot be found, the product name reduces to nothing,
// or neither PANEL_OWN_DIR nor APPDATA names the installation folder.
std::optional<Folders> find_folders_from(std::optional<os::Path> const& settings_game_dir, std::string_view product_name);

}
