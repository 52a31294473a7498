#include "app/game.hpp"

#include "app/log.hpp"

#include <mutex>

namespace app {

namespace {

std::optional<os::Path> settings_game_dir(AppConfig const& config)
{
    if (!config.game_dir)
        return std::nullopt;
    auto setting = mc::folder_from_setting(*config.game_dir);
    if (setting.ignored) {
        static std::once_flag told;
        std::call_once(told, [] {
            log("panel_app_lib")->warn("app: the gameDir of settings.json is not an absolute folder, so it counts as unset");
        });
    }
    return setting.path;
}

}

std::optional<os::Path> game_dir_from_config(AppConfig const& config)
{
    return mc::game_dir_from(settings_game_dir(config));
}

std::optional<os::Path> find_game_dir() { return game_dir_from_config(load_config()); }

std::optional<mc::Folders> find_folders(App const& app)
{
    return mc::find_folders_from(settings_game_dir(load_config()), app.context.product_name);
}

}
