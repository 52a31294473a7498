#pragma once
// The app's own folders, named after its identifier, as the desktop expects them.
#include <expected>
#include <filesystem>
#include <string>

namespace host {

// Linux: $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>; relative values count as unset.
// Windows: <the roaming application data folder>\<identifier>, as the shell knows the folder.
std::expected<std::filesystem::path, std::string> app_config_dir(std::string const& identifier);
// Linux: $XDG_STATE_HOME/<identifier>/logs, else ~/.local/state/<identifier>/logs.
// Windows: <the local application data folder>\<identifier>\logs.
std::expected<std::filesystem::path, std::string> app_log_dir(std::string const& identifier);

}
