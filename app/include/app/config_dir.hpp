#pragma once
// Where the app keeps its own files.
#include <filesystem>
#include <optional>

namespace app {

// PANEL_CONFIG_DIR when it names an absolute folder, else the app's config folder; none when neither is
// known.
std::optional<std::filesystem::path> find_config_dir();

}
