#include "app/lib.hpp"

#include "app/config_dir.hpp"
#include "app/dispatcher.hpp"
#include "app/dock_start.hpp"
#include "app/game.hpp"
#include "app/hosted.hpp"
#include "app/log.hpp"
#include "app/mods_update.hpp"
#include "app/threads.hpp"
#include "app/tray.hpp"
#include "host/app_folders.hpp"
#include "mc/running.hpp"
#include "mc/setup_state.hpp"
#include "text/unicode.hpp"
#include "os/display.hpp"
#include "os/files.hpp"
#include "os/program.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace app {
namespace {

constexpr char const* updated_marker = "app-updated";
constexpr char const* offered_marker = "setup-offered";

// Whether the name exists as anything at all, a dangling link too.
bool name_taken(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The setup window comes up by itself once: after the installer asked for it, or on the first start of
// a PC where no setup was ever recorded. The marker is changed before the window opens, so whatever
// becomes of the window, the next start does not offer it again.
void offer_setup(App& app, std::filesystem::path const& config, ThreadStarters const& starters)
{
    auto logger = log("panel_app_lib");
    if (check_setup_markers(config)) {
        logger->info("setup: opened after the installer");
        starters.setup_window(app, SetupMode::AfterInstaller);
        return;
    }
    if (name_taken(config / offered_marker)) return;
    if (auto folders = find_folders(app); folders && mc::counts_as_set_up(mc::read_setup_state(folders->own)))
        return;
    // Without the marker written the window would be offered at every start, so it is not offered.
    std::error_code error;
    std::filesystem::create_directories(config, error);
    if (error) return;
    auto marker = os::File::open(config / offered_marker, os::File::Mode::CreateNew);
    if (!marker || !marker->close()) return;
    logger->info("setup: offered on the first start");
    starters.setup_window(app, SetupMode::Plain);
}

}

std::expected<Address, std::string> update_feed(nlohmann::ordered_json const& config, std::string_view key)
{
    std::string const no_feed = "there is no feed in the app's settings";
    auto plugins = config.find("plugins");
    if (plugins == config.end() || !plugins->is_object()) return std::unexpected(no_feed);
    auto updater = plugins->find("updater");
    if (updater == plugins->end()) return std::unexpected(no_feed);

    std::string carried_key;
    if (auto found = updater->find("pubkey"); found != updater->end() && found->is_string())
        carried_key = found->get<std::string>();
    if (text::trim(key.empty() ? std::string_view(carried_key) : key).empty())
        return std::unexpected(std::string("the app carries no updater key"));

    auto endpoints = updater->find("endpoints");
    if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() || !endpoints->front().is_string())
        return std::unexpected(no_feed);
    auto feed = parse_address(endpoints->front().get<std::string>());
    if (!feed) return std::unexpected(std::string("the feed's address cannot be read"));
    return *feed;
}

ThreadStarters program_thread_starters()
{
    return {
        .mods_update = [](App& app) { mods_update_thread(app); },
        .setup_window = [](App& app, SetupMode mode) { setup_window_thread(app, mode); },
        .update = [](App& app, Address const& feed) -> std::expected<void, std::string> {
            try {
                std::thread([&app, feed] {
                    name_this_thread("update");
                    run_update_thread(app, feed, app.update_testing);
                }).detach();
            } catch (std::system_error const& error) {
                return std::unexpected(error.code().message());
            }
            return {};
        },
        .site = [](App& app) { start_site_fetch(app); },
        .dock = [](App& app) { return start_dock(app); },
    };
}

std::expected<void, std::string> set_up_app(App& app, ThreadStarters const& starters)
{
    auto logger = log("panel_app_lib");

    int const shown = os::small_icon_size();
    int const side = tray_picture_side(shown);
    logger->info("tray: Windows shows it at {} px, the picture drawn for {} px is used", shown, side);
    host::TraySpec tray;
    tray.id = "main";
    tray.tooltip = app.context.product_name;
    auto picture = tray_picture(side);
    tray.rgba.emplace(picture.begin(), picture.end());
    tray.side = side;
    tray.items = tray_menu_items();
    tray.on_menu = [&app](std::string const& id) { on_tray_menu_event(app, id); };
    if (auto made = app.host.create_tray(std::move(tray)); !made) return made;

    if (auto restart = os::register_restart_after_crash())
        logger->info("app: Windows restarts it after a crash");
    else
        logger->warn("app: could not ask Windows for a restart after a crash: {}", restart.error().text);

    // After an update the mods update decides about the setup window, so the setup's own markers wait
    // for a later start. While the game runs the markers are left as they are.
    auto config = find_config_dir();
    if (config && os::is_plain_file(*config / updated_marker) && os::remove_file(*config / updated_marker)) {
        logger->info("app: started after an update to {}", app.context.app_version);
        starters.mods_update(app);
    } else if (config && !mc::is_game_running()) {
        offer_setup(app, *config, starters);
    }

    auto feed = update_feed(app.context.config, app.update_testing ? app.update_testing->pubkey : std::string_view());
    if (!feed)
        logger->info("update: not looking for updates: {}", feed.error());
    else if (auto started = starters.update(app, *feed); !started)
        logger->error("update: could not start: {}", started.error());

    starters.site(app);
    return starters.dock(app);
}

}
