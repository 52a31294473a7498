/*
 * Looks for a new release in a loop, downloads it, and installs it once neither the game nor a
 * setup is in the way. update_task drives this on one thread: it gets the updater, offer and file
 * as one bundle, polls until the way is free, leaves a note and then installs. UpdateWorld carries
 * the clock, the tests and the end of the process as callables, so the same loop can run with
 * others in their place. The setup_busy flag is shared with the setup, and whoever holds it keeps
 * the other out.
 */
#include "app/update.hpp"

#include "app/config_dir.hpp"
#include "app/log.hpp"
#include "host/app_folders.hpp"
#include "mc/running.hpp"
#include "text/unicode.hpp"
#include "os/files.hpp"

#include <thread>

namespace app {
namespace {

auto update_log()
{
    static auto logger = log("panel_app_lib::update");
    return logger;
}

void set_phase(UpdateWorld& world, UpdatePhase phase)
{
    set_update_state(world.host, world.state, phase);
}

// The three tests of the wait. When neither the game nor the setup window is there, the setup flag is
// taken rather than read, so that no setup can start between the last test and the end of the process;
// a setup that holds it keeps the update waiting.
bool free_to_install(UpdateWorld& world, bool& holds_setup_flag)
{
    bool game = world.game_running();
    bool window = world.setup_window_open();
    bool busy;
    if (!game && !window) {
        bool expected = false;
        // A successful exchange means that all three tests passed, so the function then returns
        // true. A false result therefore never leaves the flag held while update_task sleeps.
        holds_setup_flag = world.setup_busy.compare_exchange_strong(expected, true);
        busy = !holds_setup_flag;
    } else {
        busy = world.setup_busy.load();
    }
    return !game && !busy && !window;
}

// Writes the version being replaced, not the new one. The path comes back even if writing failed,
// so that the caller can remove a partial file; only a missing config folder gives nothing. A
// failed note does not hold up the install.
std::optional<std::filesystem::path> leave_note(UpdateWorld& world)
{
    auto folder = world.config_dir();
    if (!folder) return std::nullopt;
    auto note = *folder / "app-updated";
    bool written = false;
    if (os::create_folders(*folder)) {
        if (auto file = os::File::open(note, os::File::Mode::Truncate)) {
            // Closing counts as part of writing, since an error may show only then.
            written = file->write_all(world.running_version) && file->close();
        }
    }
    if (!written) update_log()->warn("update: the note for the next start could not be left");
    return note;
}

}

// The phase goes from Checking through Downloading to Ready. Each early return sets it back to
// Current, so a failure looks the same in the state as having no update, and only the log tells
// them apart.
std::optional<ReadyUpdate> check_and_download_update(UpdateWorld& world)
{
    set_phase(world, UpdatePhase::Checking);
    auto updater = world.make_updater();
    if (!updater) {
        update_log()->warn("update: the updater could not be made: {}", updater.error());
        set_phase(world, UpdatePhase::Current);
        return std::nullopt;
    }
    auto offer = updater->check();
    if (!offer) {
        update_log()->info("update: the feed could not be asked: {}", offer.error());
        set_phase(world, UpdatePhase::Current);
        return std::nullopt;
    }
    // The outer result says whether the feed could be asked, the inner one whether it offers
    // anything.
    if (!*offer) {
        set_phase(world, UpdatePhase::Current);
        return std::nullopt;
    }
    auto const& version = (*offer)->version;
    auto download = parse_address((*offer)->download_url);
    // An address that can't be parsed is turned down just like one of another origin, before
    // anything is downloaded.
    if (!download || !download->same_origin(updater->settings().feed)) {
        update_log()->warn("update: {} is offered from {}, which is not the feed's host; not taken", version,
            (*offer)->download_url);
        set_phase(world, UpdatePhase::Current);
        return std::nullopt;
    }
    update_log()->info("update: {} found, downloading", version);
    set_phase(world, UpdatePhase::Downloading);
    auto file = updater->download(**offer);
    if (!file) {
        update_log()->warn("update: {} could not be downloaded: {}", version, file.error());
        set_phase(world, UpdatePhase::Current);
        return std::nullopt;
    }
    update_log()->info("update: {} downloaded and its signature checked", version);
    set_phase(world, UpdatePhase::Ready);
    // The reference version points into the offer moved here, so it must not be used after this.
    return ReadyUpdate {std::move(*updater), std::move(**offer), std::move(*file)};
}

// A stop is noticed at the top of a cycle and after each sleep of the wait, never during a sleep,
// a download or an install.
void update_task(UpdateWorld& world, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        if (auto ready = check_and_download_update(world)) {
            auto const& offer = ready->offer;
            bool holds_setup_flag = false;
            bool told = false;
            while (!free_to_install(world, holds_setup_flag)) {
                // Logged once for each downloaded update, however many periods the wait takes.
                if (!told) update_log()->info("update: {} waits for the game and the setup", offer.version);
                told = true;
                world.sleep(world.wait_period);
                if (stop.stop_requested()) return;
            }
            // The note has to come before the install, because a successful install ends the
            // process.
            auto note = leave_note(world);
            update_log()->info("update: installing {} over {}", offer.version, offer.current_version);
            auto installed = ready->updater.install(offer, ready->file, world.end_process);
            // After a failure the note is taken back, as no update took place, and the setup flag
            // is released below so that a setup can run again. The next cycle then checks and
            // downloads afresh.
            if (!installed) {
                update_log()->error("update: {} could not be installed: {}", offer.version, installed.error());
                if (note) (void)os::remove_file(*note);
                set_phase(world, UpdatePhase::Current);
            }
            // Only a stand-in for the end of the process comes back after a successful install.
            if (holds_setup_flag) world.setup_busy.store(false);
        }
        world.sleep(world.cycle_sleep);
    }
}

// Only a missing or malformed updater section is an error here. Endpoints that are not strings are
// skipped, and a key of another type leaves pubkey unset. Values for testing come after the app's
// own, so they win.
std::expected<UpdaterSettings, std::string> updater_settings(App const& app, Address const& feed,
    UpdateTesting const* testing)
{
    auto const& config = app.context.config;
    auto plugins = config.find("plugins");
    if (plugins == config.end() || !plugins->is_object() || !plugins->contains("updater"))
        return std::unexpected(std::string("there is no feed in the app's settings"));
    auto const& updater = (*plugins)["updater"];
    if (!updater.is_object()) return std::unexpected(std::string("there is no feed in the app's settings"));
    UpdaterSettings settings;
    if (auto endpoints = updater.find("endpoints"); endpoints != updater.end() && endpoints->is_array())
        for (auto const& endpoint : *endpoints)
            if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    if (auto key = updater.find("pubkey"); key != updater.end() && key->is_string()) settings.pubkey = key->get<std::string>();
    if (testing) {
        if (!testing->pubkey.empty()) settings.pubkey = testing->pubkey;
        settings.testing = testing->agent;
    }
    settings.build = this_build(app.context.app_version);
    // A product named Panel at 1.2.0 gives "panel/1.2.0".
    settings.user_agent = text::ascii_lower(app.context.product_name) + "/" + app.context.app_version;
    settings.feed = feed;
    // The work folder lies beside the log folder, not inside it.
    if (auto logs = host::app_log_dir(app.context.identifier)) settings.work_folder = logs->parent_path() / "update";
    std::error_code ec;
    // The link leads to the running program. With the error code passed in, a link that can't be
    // read gives an empty path and no exception.
    settings.program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return settings;
}

// The callables hold references to app and host and the bare testing pointer, so all of these must
// outlive the world; the feed is copied. Settings are built anew each time an updater is made.
UpdateWorld program_update_world(App& app, Address const& feed, UpdateTesting const* testing)
{
    host::Host& host = app.host;
    UpdateWorld world {
        .host = host,
        .state = app.update,
        .running_version = app.context.app_version,
        .setup_busy = app.setup_busy,
        .game_running = [] { return mc::is_game_running(); },
        .setup_window_open = [&host] { return host.find_window("setup").has_value(); },
        .sleep = [](std::chrono::milliseconds period) { std::this_thread::sleep_for(period); },
        .config_dir = [] { return find_config_dir(); },
        .make_updater = [&app, feed, testing]() -> std::expected<Updater, std::string> {
            auto settings = updater_settings(app, feed, testing);
            if (!settings) return std::unexpected(settings.error());
            return Updater::make(std::move(*settings));
        },
        // The event loop ends, the log is flushed and the process leaves with code 0; this thread only
        // waits for that.
        .end_process = [&host] {
            host.exit(0);
            while (true) std::this_thread::sleep_for(std::chrono::hours(24));
        },
    };
    if (testing) {
        world.wait_period = testing->wait_period;
        world.cycle_sleep = testing->cycle_sleep;
    }
    return world;
}

// Never returns, so it needs a thread of its own. The world lives on this stack for as long as the
// loop uses it.
void run_update_thread(App& app, Address feed, UpdateTesting const* testing)
{
    auto world = program_update_world(app, feed, testing);
    update_task(world);
    while (true) std::this_thread::sleep_for(std::chrono::hours(24));
}

}
