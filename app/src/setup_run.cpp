/*
 * Runs the game setup that the setup window asks for and works out the values it needs. setup_run
 * decodes the call's arguments and gives run_setup_work to start_guarded_work, which holds the
 * busy flag and runs it as a job on the pool. run_setup_work gathers folders, pack, settings and
 * machine readings into one mc::SetupInputs, and mc::run_setup then does the steps, with progress
 * going to the page through emit_setup_progress. The small functions that take an optional reading
 * touch no machine state, so their fallbacks can be worked out from the argument alone.
 */
#include "app/setup_run.hpp"

#include "app/config.hpp"
#include "app/config_dir.hpp"
#include "app/game.hpp"
#include "app/log.hpp"
#include "app/owner_settings.hpp"
#include "app/pack_manifest.hpp"
#include "app/setup_guard.hpp"
#include "app/setup_status.hpp"
#include "mc/download.hpp"
#include "mc/fabric.hpp"
#include "mc/folders.hpp"
#include "mc/pack_source.hpp"
#include "mc/running.hpp"
#include "mc/server_address.hpp"
#include "os/display.hpp"
#include "os/machine.hpp"

#include "carried_profile_icon.hpp"

#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace app {

namespace {

constexpr char const* target = "panel_app_lib::setup";

std::string_view step_debug_name(mc::SetupStep step)
{
    switch (step) {
    case mc::SetupStep::Loader: return "Loader";
    case mc::SetupStep::Mods: return "Mods";
    case mc::SetupStep::Settings: return "Settings";
    case mc::SetupStep::Server: return "Server";
    case mc::SetupStep::Installation: return "Installation";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can still
    // warn when a new step has no case.
    return "Loader";
}

std::string base64(std::string_view bytes)
{
    // The length sodium gives counts the terminating zero it writes, so 3 bytes need 5 characters
    // here and leave 4 once the last is cut off.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

}

// Gives the game's memory in whole GiB, from 2 to 12, and 2 when the total is unknown. Half a GiB
// is added first because PCs report a little less than is fitted: 7.9 GiB becomes 8.4, and half of
// that gives 4. A PC with 24 GiB gets 8 + (8 >> 2) = 10.
std::uint64_t game_memory_gb_from(std::optional<std::uint64_t> total_memory_bytes)
{
    if (!total_memory_bytes) return 2;
    constexpr std::uint64_t half_gib = 536'870'912;
    std::uint64_t const most = std::numeric_limits<std::uint64_t>::max();
    // Stops at the largest value, since a sum that wrapped round would look like a tiny PC.
    std::uint64_t const total = *total_memory_bytes > most - half_gib ? most : *total_memory_bytes + half_gib;
    std::uint64_t const whole_gib = total >> 30;
    // Half the memory on small PCs; past 16 GiB the game gains little, so it grows by a quarter.
    std::uint64_t memory = whole_gib < 17 ? total >> 31 : 8 + ((whole_gib - 16) >> 2);
    // The quarter rule reaches this limit at 32 GiB: 8 + (16 >> 2) = 12.
    memory = std::min<std::uint64_t>(memory, 12);
    return memory < 3 ? 2 : memory;
}

std::uint64_t game_memory_gb() { return game_memory_gb_from(os::total_memory_bytes()); }

// Rounds the display rate up to the next ten and stops at 260, so 59 gives 60, 144 gives 150 and
// 300 gives 260. An unknown rate gives 120.
std::uint32_t frame_cap_from_frequency(std::optional<std::uint32_t> hz)
{
    // Below 24 Hz the system reports no real rate (0 and 1 stand for the hardware's default).
    if (!hz || *hz < 24) return 120;
    // Widened to 64 bits so that adding 9 cannot overflow for a rate near the 32-bit limit.
    std::uint64_t const rounded = (std::uint64_t(*hz) + 9) / 10 * 10;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 260));
}

std::uint32_t frame_cap_from_display() { return frame_cap_from_frequency(os::display_frequency_hz()); }

// Writes the time as UTC with milliseconds. The whole days give the date and what is left gives
// the time of day: 90,061,001 ms after the epoch is one day plus 01:01:01.001, so the text is
// 1970-01-02T01:01:01.001Z. A time before the epoch is written as the epoch itself.
std::string run_time_text(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    auto since = duration_cast<milliseconds>(time.time_since_epoch());
    if (since.count() < 0) since = milliseconds(0);
    auto const days = floor<std::chrono::days>(since);
    year_month_day const date {sys_days(days)};
    hh_mm_ss const time_of_day {since - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), time_of_day.hours().count(), time_of_day.minutes().count(),
        time_of_day.seconds().count(), time_of_day.subseconds().count());
}

std::string profile_icon_text() { return "data:image/png;base64," + base64(icons::profile_icon()); }

// Gives the text the caller sees. Only Failed carries its own message through; for the other kinds
// the message and step are ignored.
std::string setup_error_text(mc::SetupError const& error)
{
    switch (error.kind) {
    case mc::SetupError::Kind::NoLauncher:
        return "The launcher has not been used on this PC yet. Open it once, sign in, close it and try again.";
    case mc::SetupError::Kind::LauncherOpen: return "Close the launcher first, then try again.";
    case mc::SetupError::Kind::GameRunning: return "Close the game first, then try again.";
    case mc::SetupError::Kind::Failed: return error.message;
    }
    return error.message;
}

// Gives the form for the log, which also names the step that failed. The message goes through
// append_debug_string, while setup_error_text passes it on as it is.
std::string setup_error_debug(mc::SetupError const& error)
{
    switch (error.kind) {
    case mc::SetupError::Kind::NoLauncher: return "NoLauncher";
    case mc::SetupError::Kind::LauncherOpen: return "LauncherOpen";
    case mc::SetupError::Kind::GameRunning: return "GameRunning";
    case mc::SetupError::Kind::Failed: break;
    }
    std::string out = "Failed { step: ";
    out += step_debug_name(error.step);
    out += ", message: ";
    mc::append_debug_string(out, error.message);
    out += " }";
    return out;
}

host::Json setup_progress_payload(mc::SetupProgress const& progress)
{
    host::Json payload = host::Json::object();
    payload["step"] = std::string(mc::setup_step_name(progress.step));
    payload["state"] = std::string(mc::step_state_name(progress.state));
    payload["text"] = progress.text;
    payload["done"] = static_cast<std::uint64_t>(progress.done);
    payload["total"] = static_cast<std::uint64_t>(progress.total);
    return payload;
}

// A progress event that cannot be sent is only logged, so the setup goes on without a page to
// listen.
void emit_setup_progress(App& app, mc::SetupProgress const& progress)
{
    auto sent = app.host.emit("setup", std::string(setup_progress_event), setup_progress_payload(progress));
    if (!sent) log(target)->warn("setup: could not tell the page how it is going: {}", sent.error());
}

// A missing argument and a null one mean the same: the field keeps its default. Any other wrong
// type is an error. The preset is only checked to be a text here; run_setup_work decides whether
// the name exists.
std::expected<SetupRunArgs, std::string> decode_setup_run_args(host::Json const& args)
{
    if (!args.is_object()) return std::unexpected(std::string("invalid arguments for setup_run: expected an object"));
    SetupRunArgs decoded;
    if (auto preset = args.find("preset"); preset != args.end() && !preset->is_null()) {
        if (!preset->is_string())
            return std::unexpected(std::string("invalid argument `preset` for setup_run: expected a text or null"));
        decoded.preset = preset->get<std::string>();
    }
    if (auto keys = args.find("gameKeys"); keys != args.end() && !keys->is_null()) {
        if (!keys->is_boolean())
            return std::unexpected(
                std::string("invalid argument `gameKeys` for setup_run: expected true, false or null"));
        decoded.game_keys = keys->get<bool>();
    }
    return decoded;
}

// Runs on the pool while start_guarded_work holds the busy guard. The folders, the pack and the
// preset name are checked before mc::run_setup is called, so a failure there ends the call before
// any setup step. The error returned is the text that rejects the call.
std::expected<void, std::string> run_setup_work(App& app, SetupRunArgs const& args)
{
    auto folders = find_folders(app);
    if (!folders) return std::unexpected(std::string(no_game_folder_text));
    auto manifest = load_pack_manifest(find_config_dir());
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    std::optional<mc::Preset> preset;
    if (args.preset) {
        preset = mc::preset_from_name(*args.preset);
        if (!preset) return std::unexpected(std::string(not_a_preset_text));
    }
    auto const config = load_config();

    // read_setup_status looks the launcher profile up by this same to_folder_name result, so the
    // key must change in both places or the status will not find the profile.
    std::string const short_name = mc::to_folder_name(app.context.product_name);
    mc::SetupInputs inputs;
    inputs.folders = *folders;
    // The index is moved out, so from here on the pack must be read from inputs.pack, as the log
    // line below does.
    inputs.pack = std::move(manifest->index);
    inputs.profile_key = short_name;
    inputs.profile_name = app.context.product_name;
    inputs.time = run_time_text(std::chrono::system_clock::now());
    inputs.owner = load_owner_settings();
    inputs.icon = profile_icon_text();
    if (config.address) inputs.server = mc::ServerEntry {app.context.product_name, mc::server_address_text(*config.address)};
    inputs.memory_gb = game_memory_gb();
    inputs.frame_cap = frame_cap_from_display();
    inputs.take_keys = args.game_keys;
    inputs.preset = preset;

    auto agent = mc::new_download_agent(short_name + "/" + app.context.app_version,
        {std::string(mc::fabric_meta_host), std::string(mc::mod_file_host)}, app.agent_testing.value_or(mc::AgentTesting {}));
    mc::CarriedFile const carried[] {{std::string(mc::carried_resource_pack_name), mc::carried_resource_pack()}};

    log(target)->info("setup: started for {} with {} files",
        mc::loader_version_id(inputs.pack.game_version, inputs.pack.loader_version), inputs.pack.files.size());
    bool const game_dir_default = folders->game_dir_default;
    // The launcher and game checks are passed as callables, so mc::run_setup can ask for the state
    // at the moment it matters instead of relying on an answer taken earlier.
    auto outcome = mc::run_setup(
        inputs, mc::FetchSource {agent, carried}, [game_dir_default] { return mc::is_launcher_running(game_dir_default); },
        [] { return mc::is_game_running(); }, [&app](mc::SetupProgress const& progress) { emit_setup_progress(app, progress); });
    if (!outcome) {
        log(target)->warn("setup: stopped: {}", setup_error_debug(outcome.error()));
        return std::unexpected(setup_error_text(outcome.error()));
    }
    log(target)->info("setup: finished");
    return {};
}

void setup_run(App& app, host::Invocation call)
{
    // Decoded before the call is moved into start_guarded_work. The closure then owns its copy of
    // the arguments, but holds app by reference, so app must outlive the pool's jobs.
    auto args = decode_setup_run_args(call.args);
    if (!args) {
        call.responder.reject(std::move(args.error()));
        return;
    }
    start_guarded_work(app, std::move(call), [&app, args = std::move(*args)] { return run_setup_work(app, args); });
}

}
