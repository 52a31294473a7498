/*
 * Picks the config folder: PANEL_CONFIG_DIR when it yields a path, else the host's folder for the
 * app identifier, else nothing.
 */
#include "app/config_dir.hpp"

#include "app/app_context.hpp"
#include "app/env.hpp"
#include "host/app_folders.hpp"

namespace app {

std::optional<std::filesystem::path> find_config_dir()
{
    if (auto dir = env_folder("PANEL_CONFIG_DIR")) return dir;
    auto dir = host::app_config_dir(identifier);
    if (!dir) return std::nullopt;
    return *dir;
}

}
