/*
 * Carries out the page's commands for presets, the key layout and the server's entry in the
 * multiplayer list. The entry points at the end pass the work to other helpers, and the _work
 * functions hold the steps. The three that change settings refuse while the game runs, then check
 * what they need, edit the files, and record the change only if options.txt was not left alone.
 * server_listed_work answers with a plain true or false and gives no reason to the page.
 */
#include "app/setup_commands.hpp"

#include "app/config.hpp"
#include "app/config_dir.hpp"
#include "app/game.hpp"
#include "app/log.hpp"
#include "app/owner_settings.hpp"
#include "app/pack_manifest.hpp"
#include "app/setup_guard.hpp"
#include "app/setup_run.hpp"
#include "app/setup_status.hpp"
#include "mc/owner_apply.hpp"
#include "mc/presets.hpp"
#include "mc/running.hpp"
#include "mc/server_address.hpp"
#include "mc/servers.hpp"
#include "mc/setup_run.hpp"
#include "mc/setup_state.hpp"

#include <algorithm>

namespace app {
namespace {

constexpr char const* target = "panel_app_lib::setup";

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The folders and the shader pack's name, which both preset commands need before they touch a file.
struct PresetGround {
    mc::Folders folders;
    mc::PackIndex pack;
    std::optional<std::string> shader_pack;
};

// Gathers everything before a file is edited, so a missing folder or manifest ends the command
// with nothing changed.
std::expected<PresetGround, std::string> preset_ground(App const& app)
{
    auto folders = find_folders(app);
    if (!folders) return refuse(no_game_folder_text);
    auto manifest = load_pack_manifest(find_config_dir());
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    auto shader_pack = mc::shader_pack_name(manifest->index);
    return PresetGround {std::move(*folders), std::move(manifest->index), std::move(shader_pack)};
}

}

// Logs each file that was left alone, but only options.txt makes the command fail; with others
// alone the result is empty, which callers take as success.
std::optional<std::string> settings_not_changed_message(mc::EditOutcome outcome)
{
    std::optional<std::string> reason;
    for (auto& left : outcome.left) {
        log(target)->warn("setup: {} was left alone: {}", left.name, left.reason);
        if (left.name == "options.txt") reason = std::move(left.reason);
    }
    if (!reason) return std::nullopt;
    std::string_view text = *reason;
    // The reasons are written to follow a file's name; after this text they go on without their subject.
    if (text.starts_with("it ")) text.remove_prefix(3);
    return std::string(settings_not_changed_text) + std::string(text);
}

// Checks the shape only; whether the text names a preset is decided in preset_apply_work.
std::expected<std::string, std::string> decode_preset_apply_args(host::Json const& args)
{
    if (!args.is_object()) return refuse("invalid arguments for preset_apply: expected an object");
    auto preset = args.find("preset");
    if (preset == args.end()) return refuse("missing argument `preset` for preset_apply");
    if (!preset->is_string()) return refuse("invalid argument `preset` for preset_apply: expected a text");
    return preset->get<std::string>();
}

std::expected<void, std::string> preset_apply_work(App const& app, std::string const& name)
{
    if (mc::is_game_running()) return refuse(close_game_text);
    auto preset = mc::preset_from_name(name);
    if (!preset) return refuse(not_a_preset_text);
    auto ground = preset_ground(app);
    if (!ground) return std::unexpected(std::move(ground.error()));
    auto const own = ground->folders.own;
    auto outcome = mc::apply_preset(own, *preset, ground->pack.game_version, ground->shader_pack,
        frame_cap_from_display());
    if (auto failure = settings_not_changed_message(std::move(outcome))) return std::unexpected(std::move(*failure));
    // Recorded last, so that when options.txt is left alone the earlier record stays as it was.
    mc::record_preset(own, preset);
    return {};
}

std::expected<void, std::string> preset_reset_work(App const& app)
{
    if (mc::is_game_running()) return refuse(close_game_text);
    auto ground = preset_ground(app);
    if (!ground) return std::unexpected(std::move(ground.error()));
    auto const own = ground->folders.own;
    if (auto failure = settings_not_changed_message(mc::reset_preset(own, ground->shader_pack)))
        return std::unexpected(std::move(*failure));
    // An empty record says that no preset is in force after the reset.
    mc::record_preset(own, std::nullopt);
    return {};
}

std::expected<void, std::string> keys_take_work(App const& app)
{
    if (mc::is_game_running()) return refuse(close_game_text);
    auto folders = find_folders(app);
    if (!folders) return refuse(no_game_folder_text);
    auto const& own = folders->own;
    // The layout is only taken in an installation that counts as set up, so the player is sent to
    // the setup first.
    if (!mc::counts_as_set_up(mc::read_setup_state(own))) return refuse(run_setup_first_text);
    auto const keys = load_owner_settings().keys;
    // No rows at all means there is nothing to compare with, and the command stops before it edits
    // anything.
    auto rows = mc::compare_key_layout(own, keys.game);
    if (!rows) return refuse(game_never_saved_text);
    // Counted from the comparison made before the edit, so it tells how many keys differed: of ten
    // rows with three where key and now are unlike, the log says 3.
    auto const changed = std::ranges::count_if(*rows, [](mc::KeyNow const& row) { return row.key != row.now; });
    auto outcome = mc::take_key_layout(own, keys.game);
    if (!outcome) return std::unexpected(mc::options_error_text(outcome.error()));
    if (auto failure = settings_not_changed_message(std::move(*outcome))) return std::unexpected(std::move(*failure));
    mc::record_game_keys(own);
    log(target)->info("setup: the server's key layout was taken, {} of the listed keys changed", changed);
    return {};
}

// True means the entry is in the list, whether it was written now or was right already. False
// covers everything else: no game folder, no address, no finished setup, a running game or a
// failed edit. Only the failed edit is logged here.
bool server_listed_work(App const& app)
{
    auto folders = find_folders(app);
    if (!folders) return false;
    auto const address = load_config().address;
    if (!address) return false;
    if (!mc::counts_as_set_up(mc::read_setup_state(folders->own))) return false;
    if (mc::is_game_running()) return false;
    auto listed = mc::list_our_server(folders->own, {app.context.product_name, mc::server_address_text(*address)});
    if (!listed) {
        log(target)->warn("setup: the multiplayer list was left alone: {}", mc::servers_error_text(listed.error()));
        return false;
    }
    // Only a real write is logged, so repeated calls with an entry that is already right stay
    // quiet.
    if (*listed == mc::ServersChange::Written)
        log(target)->info("setup: the server's entry in the multiplayer list was brought up to date");
    return true;
}

void preset_apply(App& app, host::Invocation call)
{
    // Decoded before the work is started, so bad arguments are rejected at once. The name is taken
    // out of the call here because the call itself is moved away below.
    auto preset = decode_preset_apply_args(call.args);
    if (!preset) {
        call.responder.reject(std::move(preset.error()));
        return;
    }
    start_guarded_work(app, std::move(call), [&app, preset = std::move(*preset)] { return preset_apply_work(app, preset); });
}

void preset_reset(App& app, host::Invocation call)
{
    start_guarded_work(app, std::move(call), [&app] { return preset_reset_work(app); });
}

void keys_take(App& app, host::Invocation call)
{
    start_guarded_work(app, std::move(call), [&app] { return keys_take_work(app); });
}

void server_listed(App& app, host::Invocation call)
{
    // The last argument is the fallback answer, the same false that the work gives when the entry
    // could not be confirmed.
    answer_from_pool(app, std::move(call), [&app] { return host::Json(server_listed_work(app)); }, host::Json(false));
}

}
