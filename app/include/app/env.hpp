#pragma once
// The app's environment variables.
#include <filesystem>
#include <optional>
#include <string>

namespace app {

// A folder named by a variable such as PANEL_CONFIG_DIR. An empty or relative value counts as unset, so
// that nothing is ever written relative to the folder the program was started in; that is logged once
// per variable.
std::optional<std::filesystem::path> env_folder(char const* name);

}
