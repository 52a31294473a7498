/*
 * Answers the panel's requests: opening the map, the mods folder or the launcher, reporting the
 * panel's facts and state, and closing the setup window. Each handler gives back JSON, or an error
 * text where something failed; a success with nothing to report is a JSON null. The handlers that
 * need settings load them on each call and keep no copy. The finders for the mods folder and the
 * launcher only look at the disk, and their handlers then open or start what was found.
 */
#include "app/shell_commands.hpp"

#include "app/game.hpp"
#include "host/opener.hpp"
#include "mc/launcher.hpp"
#include "os/environment.hpp"
#include "os/files.hpp"
#include "os/program.hpp"

namespace app {

namespace {

// Used both as the folder looked for on disk and inside the address given to Explorer, so a change
// here moves both.
constexpr std::string_view store_family = "Microsoft.4297127D64EC6_8wekyb3d8bbwe";

// A path whose information can't be had counts as not of the kind, so callers need no separate
// test for a missing one.
bool is_kind(os::Path const& path, os::FileKind kind)
{
    auto info = os::file_info(path);
    return info && info->kind == kind;
}

// A folder named by an environment variable, joined with the rest; nothing when the variable is unset.
std::optional<os::Path> under(std::string_view variable, std::initializer_list<std::string_view> parts)
{
    auto base = os::environment_variable(variable);
    if (!base)
        return std::nullopt;
    os::Path path = os::path_from_utf8(*base);
    for (auto part : parts)
        path /= os::path_from_utf8(part);
    return path;
}

}

std::expected<host::Json, std::string> open_map(App&, host::Invocation const&)
{
    auto config = load_config();
    if (!config.map_url)
        return std::unexpected(std::string("No map is set up yet."));
    if (auto opened = host::open_with_default_app(*config.map_url); !opened)
        return std::unexpected("The map could not be opened: " + opened.error());
    return nullptr;
}

// With an installation whose gameDir is D:\pack, D:\pack\mods is taken if it is a directory;
// otherwise the target falls back to the game folder itself, not to D:\pack.
std::expected<os::Path, std::string> mods_folder_target(AppConfig const& config)
{
    auto game = game_dir_from_config(config);
    if (!game)
        return std::unexpected(std::string("There is no game folder on this PC."));
    auto installation = mc::last_used_installation(*game);
    os::Path mods = (installation ? installation->gameDir : *game) / "mods";
    os::Path target = is_kind(mods, os::FileKind::Directory) ? mods : *game;
    if (!is_kind(target, os::FileKind::Directory))
        return std::unexpected(std::string("The game folder was not found. Start the game once first."));
    return target;
}

std::expected<host::Json, std::string> open_mods_folder(App&, host::Invocation const&)
{
    auto target = mods_folder_target(load_config());
    if (!target)
        return std::unexpected(target.error());
    if (auto opened = host::open_with_default_app(os::path_to_utf8(*target)); !opened)
        return std::unexpected("The folder could not be opened: " + opened.error());
    return nullptr;
}

std::expected<host::Json, std::string> panel_info(App& app, host::Invocation const&)
{
    auto config = load_config();
    auto news = host::Json::array();
    for (auto const& item : config.news)
        news.push_back({ { "date", item.date }, { "title", item.title }, { "body", item.body } });
    return host::Json { { "news", std::move(news) }, { "hasMap", config.map_url.has_value() },
        { "hasServer", config.address.has_value() }, { "version", app.context.app_version } };
}

std::expected<host::Json, std::string> panel_state(App& app, host::Invocation const&)
{
    bool shown = app.panel->shown.load();
    // Read and cleared in one atomic step, so of two calls at once only one can see true; asking
    // for the state uses the intro up.
    bool intro = app.panel->intro.exchange(false);
    return host::Json { { "shown", shown }, { "intro", intro } };
}

std::expected<host::Json, std::string> close_setup(App& app, host::Invocation const& call)
{
    if (call.label != "setup")
        return std::unexpected(std::string("Only the setup window can do this."));
    auto window = app.host.find_window(call.label);
    if (!window)
        return std::unexpected(std::string("the setup window is not open"));
    if (auto closed = app.host.window_op(*window, host::WindowOp::Close); !closed)
        return std::unexpected(closed.error());
    return nullptr;
}

// The store package is tried first, and its folder under LOCALAPPDATA stands for it being
// installed. It is started through Explorer by its application id, as no program path is known for
// it here.
std::optional<LauncherStart> find_launcher_start()
{
    if (auto store = under("LOCALAPPDATA", { "Packages", store_family }); store && is_kind(*store, os::FileKind::Directory))
        return LauncherStart { os::path_from_utf8("explorer.exe"),
            { "shell:AppsFolder\\" + std::string(store_family) + "!Minecraft" } };
    for (auto variable : { "ProgramFiles(x86)", "ProgramFiles" }) {
        auto program = under(variable, { "Minecraft Launcher", "MinecraftLauncher.exe" });
        // An unset variable gives no path and the loop moves on to the next.
        if (program && is_kind(*program, os::FileKind::Regular))
            return LauncherStart { *program, {} };
    }
    return std::nullopt;
}

std::expected<host::Json, std::string> open_launcher(App&, host::Invocation const&)
{
    auto start = find_launcher_start();
    if (!start)
        return std::unexpected(std::string("The launcher was not found. Open it from the Start menu."));
    // For the store launcher the program started is explorer.exe, so success here does not prove
    // that the launcher itself came up.
    if (auto started = os::start_program(start->program, start->arguments); !started)
        return std::unexpected(started.error().text);
    return nullptr;
}

}
