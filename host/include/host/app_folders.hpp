#pragma once
// The app's own folders, named after its identifier, as the desktop expects them.
#include <expected>
#include <filesystem>
#include <string>

namespace host {

// $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>. Relative values count as unset.
std::expected<std::filesystem::path, std::string> app_config_dir(std::string const& identifier);
// $XDG_STATE_HOME/<identifier>/logs, else ~/.local/state/<identifier>/logs.
std::expected<std::filesystem::path, std::string> app_log_dir(std::string const& identifier);

}
