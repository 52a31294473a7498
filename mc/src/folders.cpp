/*
 * Works out the game's folder and the program's own folder. Each is looked for in a fixed order,
 * an environment variable first and a folder under APPDATA last, and find_folders_from gives
 * nothing unless both are found. Every path from a variable goes through folder_from_text, which
 * takes absolute paths only.
 */
#include "mc/folders.hpp"

#include "text/unicode.hpp"
#include "os/environment.hpp"

namespace mc {

namespace {

// Tells apart a value that is not set, which gives a plain empty result, and one that is set but
// empty or relative, which gives no path and true.
FolderSetting folder_from_text(std::optional<std::string> const& value)
{
    if (!value)
        return {};
    if (value->empty())
        return { std::nullopt, true };
    os::Path path = os::path_from_utf8(*value);
    if (!path.is_absolute())
        return { std::nullopt, true };
    return { path, false };
}

std::optional<os::Path> app_data_folder(std::string_view ending)
{
    auto app_data = folder_from_environment("APPDATA");
    if (!app_data.path)
        return std::nullopt;
    return *app_data.path / os::path_from_utf8(ending);
}

}

FolderSetting folder_from_environment(std::string_view variable)
{
    return folder_from_text(os::environment_variable(variable));
}

FolderSetting folder_from_setting(std::string_view value)
{
    return folder_from_text(std::string(text::trim(value)));
}

std::string to_folder_name(std::string_view text)
{
    std::string name;
    // "My Panel 2" becomes "mypanel2"; a name without ASCII letters or digits becomes empty, and
    // find_folders_from then gives up.
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            name += static_cast<char>(c + 32);
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name += c;
    }
    return name;
}

std::optional<os::Path> game_dir_from(std::optional<os::Path> const& settings_game_dir)
{
    if (auto env = folder_from_environment("PANEL_GAME_DIR"); env.path)
        return env.path;
    if (settings_game_dir)
        return settings_game_dir;
    return app_data_folder(".minecraft");
}

std::optional<Folders> find_folders_from(std::optional<os::Path> const& settings_game_dir, std::string_view product_name)
{
    auto game = game_dir_from(settings_game_dir);
    if (!game)
        return std::nullopt;
    std::string short_name = to_folder_name(product_name);
    if (short_name.empty())
        return std::nullopt;
    std::optional<os::Path> own = folder_from_environment("PANEL_OWN_DIR").path;
    if (!own)
        own = app_data_folder("." + short_name);
    if (!own)
        return std::nullopt;
    bool game_dir_default = !folder_from_environment("PANEL_GAME_DIR").path;
    return Folders { *game, *own, game_dir_default };
}

}
