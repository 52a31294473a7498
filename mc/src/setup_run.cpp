/*
 * Runs the whole setup in a fixed order: loader, mods, settings, server list, launcher
 * installation. `run_setup` refuses early if the launcher is not found or a running program is in
 * the way, then reports each step through `Reporter`. The setup record is saved along the way, so
 * an interrupted run leaves behind what the next one needs. Trouble with settings or the server
 * list is only reported, while a failure in the other steps ends the run.
 */
#include "mc/setup_run.hpp"

#include "mc/fabric.hpp"
#include "mc/files.hpp"
#include "mc/launcher.hpp"
#include "mc/memory.hpp"
#include "mc/owner_apply.hpp"
#include "mc/pack_changes.hpp"
#include "mc/presets.hpp"
#include "mc/safe_write.hpp"
#include "mc/settings_edits.hpp"

#include <string>
#include <utility>
#include <vector>

namespace mc {

namespace {

SetupError failed(SetupStep step, std::string message)
{
    return { SetupError::Kind::Failed, step, std::move(message) };
}

// A refusal carries no text, and its step is a filler: it says Loader even when the refusal comes
// after the mods step.
SetupError refusal(SetupError::Kind kind)
{
    return { kind, SetupStep::Loader, {} };
}

// The run's reports, each with the step it belongs to.
class Reporter {
public:
    // Keeps a reference, so the callback must outlive the reporter. An empty callback is allowed
    // and turns the reports into no-ops.
    explicit Reporter(ProgressReport const& report)
        : m_report(report)
    {
    }
    void started(SetupStep step) const { send({ step, StepState::Started, {}, 0, 0 }); }
    void done(SetupStep step, std::string text) const { send({ step, StepState::Done, std::move(text), 0, 0 }); }
    void skipped(SetupStep step, std::string reason) const
    {
        send({ step, StepState::Skipped, std::move(reason), 0, 0 });
    }
    void file(std::size_t done, std::size_t total) const
    {
        send({ SetupStep::Mods, StepState::File, {}, done, total });
    }

private:
    void send(SetupProgress const& progress) const
    {
        if (m_report)
            m_report(progress);
    }
    ProgressReport const& m_report;
};

// A test that was not supplied counts as a "no", so the run goes ahead.
bool asks_yes(std::function<bool()> const& test)
{
    return test && test();
}

// Takes the same lock as the file edits, so the record is not written in the middle of one of
// their batches.
std::expected<void, std::string> save_state(os::Path const& own, State const& state)
{
    auto lock = lock_settings_files();
    return write_setup_state(own, state);
}

// The launcher profile needs no write when it already starts the loader's version in this folder.
bool profile_in_place(std::optional<LauncherProfile> const& profile, std::string_view version_id,
    os::Path const& own)
{
    return profile && profile->lastVersionId == version_id && profile->gameDir
        && same_folder(*profile->gameDir, own);
}

// Counts files by their folder in the pack; files in other folders are not counted. Mods are named
// even at zero, the other two only when present, as in "12 mods, 1 shader pack".
std::string mods_text(PackIndex const& pack)
{
    std::size_t mods = 0;
    std::size_t shaders = 0;
    std::size_t resources = 0;
    for (auto const& file : pack.files) {
        auto folder = pack_path_folder(file.path);
        if (folder == "mods")
            ++mods;
        else if (folder == shader_pack_folder)
            ++shaders;
        else if (folder == resource_pack_folder)
            ++resources;
    }
    std::string text = count_phrase(mods, "mod", "mods");
    if (shaders > 0)
        text += ", " + count_phrase(shaders, "shader pack", "shader packs");
    if (resources > 0)
        text += ", " + count_phrase(resources, "resource pack", "resource packs");
    return text;
}

// The memory to report, and to write if the profile needs a write. A readable, non-zero amount in
// the profile's own Java arguments wins over the requested one. A profile without arguments gives
// 2, and with no profile or no usable amount the request stands.
std::uint64_t installation_memory(std::optional<LauncherProfile> const& profile, std::uint64_t memory_gb)
{
    if (!profile)
        return memory_gb;
    if (!profile->javaArgs)
        return 2;
    auto from_args = java_args_memory_gb(*profile->javaArgs);
    return from_args && *from_args != 0 ? *from_args : memory_gb;
}

// What the settings step did, for its text.
struct SettingsWork {
    Preset preset;
    bool server_layout = false;
    bool options_copied = false;
    std::optional<LeftFile> first_left;
};

// The server's layout hides the note on kept key binds, because the two are alternatives in the
// text. Only one left file is named, even if several were left.
std::string settings_text(SettingsWork const& work)
{
    std::string text = std::string(preset_name(work.preset)) + " settings";
    if (work.server_layout)
        text += ", the server's key layout";
    else if (work.options_copied)
        text += ", your key binds kept";
    if (work.first_left)
        text += " (" + work.first_left->name + " left alone: " + work.first_left->reason + ")";
    return text;
}

// The settings of a first run with a chosen preset: the owner's files, the preset, then the key binds and
// resource packs. Answers the step's text.
std::string apply_settings(SetupInputs const& inputs, Preset preset, bool take_keys, bool options_copied,
    State& state)
{
    auto const& own = inputs.folders.own;
    auto const shader_pack = shader_pack_name(inputs.pack);
    auto const unwritten = write_shader_settings(own, inputs.owner, shader_pack);
    auto const preset_outcome
        = apply_preset(own, preset, inputs.pack.game_version, shader_pack, inputs.frame_cap);

    auto pairs = write_key_binds(inputs.owner, take_keys, pack_resource_entries(inputs.pack));
    // Read after the preset has been applied, so the scale is worked out from the options as the
    // preset left them.
    auto const options = read_options_file(own);
    auto const scale = gui_scale_pair(options.kind == SettingsRead::Kind::Text
            ? std::optional<std::string_view>(options.value)
            : std::nullopt);
    if (scale)
        pairs.push_back(*scale);
    // The key binds, resource packs and scale go out together in one write of option pairs, after
    // the preset.
    auto const keys_outcome = write_option_pairs(own, std::move(pairs));
    // The key choice is recorded only once something was really written. A failed save can be
    // ignored here because the last save of the run writes the same field again.
    if (!keys_outcome.changed.empty()) {
        state.game_keys = take_keys;
        (void)save_state(own, state);
    }

    // The server's layout is claimed only if keys were asked for and the owner's inputs hold game
    // keys.
    SettingsWork work { preset, take_keys && !inputs.owner.keys.game.empty(), options_copied, {} };
    // One problem is shown, and the preset's comes first, then the key binds', then the shader
    // settings', although the shader settings were written first.
    if (!preset_outcome.left.empty())
        work.first_left = preset_outcome.left.front();
    else if (!keys_outcome.left.empty())
        work.first_left = keys_outcome.left.front();
    else if (!unwritten.empty())
        work.first_left = LeftFile { unwritten.front().path, unwritten.front().error };
    return settings_text(work);
}

}

std::string_view setup_step_name(SetupStep step)
{
    switch (step) {
    case SetupStep::Loader:
        return "loader";
    case SetupStep::Mods:
        return "mods";
    case SetupStep::Settings:
        return "settings";
    case SetupStep::Server:
        return "server";
    case SetupStep::Installation:
        return "installation";
    }
    return {};
}

std::string_view step_state_name(StepState state)
{
    switch (state) {
    case StepState::Started:
        return "started";
    case StepState::File:
        return "file";
    case StepState::Done:
        return "done";
    case StepState::Skipped:
        return "skipped";
    }
    return {};
}

// Only exactly one takes the singular, so zero reads "0 mods".
std::string count_phrase(std::size_t count, std::string_view singular, std::string_view plural)
{
    return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

// Compares the paths part by part, skipping empty parts and ".", so "a/./b/" equals "a/b". It does
// not look at the disk: links and ".." are not resolved.
bool same_folder(os::Path const& a, os::Path const& b)
{
    auto parts = [](os::Path const& path) {
        std::vector<os::Path> kept;
        for (auto const& part : path)
            if (!part.empty() && part != ".")
                kept.push_back(part);
        return kept;
    };
    return parts(a) == parts(b);
}

// Gives a new folder the options.txt of the game folder. True only when this call created the
// copy; an existing target, the same folder, or an unusable source gives false, and the caller
// carries on without it.
bool touch_options_file(os::Path const& game, os::Path const& own)
{
    auto const target = own / "options.txt";
    if (os::file_info(target))
        return false;
    if (same_folder(game, own))
        return false;
    auto const source = game / "options.txt";
    if (!os::is_plain_file(source))
        return false;
    auto bytes = read_file_limited(source, settings_file_limit);
    if (!bytes)
        return false;
    // Created only where nothing stands, so an options.txt that the game wrote meanwhile is never
    // overwritten, and through a side file, so a copy cut short by a crash never takes the name.
    auto made = create_file_once(target, *bytes);
    return made && *made == Created::Yes;
}

// The bare file name of the first shader pack in the index's order; later ones are ignored.
std::optional<std::string> shader_pack_name(PackIndex const& pack)
{
    for (auto const& file : pack.files)
        if (pack_path_folder(file.path) == shader_pack_folder)
            return std::string(pack_path_file_name(file.path));
    return std::nullopt;
}

std::expected<State, SetupError> run_setup(SetupInputs const& inputs, FetchSource const& source,
    LauncherTest const& launcher_running, GameTest const& game_running, ProgressReport const& report)
{
    Reporter const reporter(report);
    auto const& game = inputs.folders.game;
    auto const& own = inputs.folders.own;
    auto const& pack = inputs.pack;

    // Start: the first refusal ends the run before anything is written.
    auto const version_id = loader_version_id(pack.game_version, pack.loader_version);
    if (launcher_profiles_path(game).empty())
        return std::unexpected(refusal(SetupError::Kind::NoLauncher));
    // Asked before the profiles and the record are read, so a running game ends the run at the
    // cheapest point.
    if (asks_yes(game_running))
        return std::unexpected(refusal(SetupError::Kind::GameRunning));
    auto const profile = load_launcher_profiles(game, inputs.profile_key);
    // With the profile already right, nothing will be written for the launcher, so it may stay
    // open. Otherwise an open launcher is refused now rather than after all the downloads.
    bool const in_place = profile_in_place(profile, version_id, own);
    if (!in_place && asks_yes(launcher_running))
        return std::unexpected(refusal(SetupError::Kind::LauncherOpen));

    // Only a failed read is an error. A missing record, or one that does not parse, comes back
    // empty and makes this a first run.
    auto const loaded = load_setup_state(own);
    if (!loaded)
        return std::unexpected(failed(SetupStep::Loader, loaded.error()));
    auto const& previous = *loaded;
    // An interrupted first run leaves a record that does not count as set up. The next run is then
    // still a first run, yet it knows the files already placed.
    bool const first_run = !counts_as_set_up(previous);
    // Only a first run applies a preset, whatever the inputs say.
    Preset const chosen = inputs.preset.value_or(Preset::Recommended);
    bool const use_preset = first_run && inputs.preset.has_value();
    // A choice recorded by an earlier run wins over the inputs.
    bool const take_keys = previous && previous->game_keys ? *previous->game_keys : inputs.take_keys;

    // Loader.
    reporter.started(SetupStep::Loader);
    // A valid version file already in place carries the step through a failed fetch; the install says so.
    if (auto installed = install_loader_version(game, pack.game_version, pack.loader_version, source.agent,
            source.carried);
        !installed)
        return std::unexpected(failed(SetupStep::Loader, fabric_error_text(installed.error())));
    reporter.done(SetupStep::Loader, "Fabric " + pack.loader_version + " for " + pack.game_version);

    // Mods.
    reporter.started(SetupStep::Mods);
    // The previous list of files goes in so the install knows what an earlier run placed; without
    // a record it is empty.
    auto placed = install_pack_files(own, pack, previous ? previous->files : std::vector<Owned> {}, source,
        game_running, [&](std::size_t done, std::size_t total) { reporter.file(done, total); });
    if (!placed) {
        // The game can start during the downloads. That is given to the caller as the same refusal
        // as at the start, not as a failed step.
        if (placed.error().kind == PackError::Kind::GameStarted)
            return std::unexpected(refusal(SetupError::Kind::GameRunning));
        return std::unexpected(failed(SetupStep::Mods, placed.error().text()));
    }
    auto changes = pack_changes(own, pack, previous, first_run);

    State state;
    state.pack_name = pack.name;
    state.pack_version = pack.version_id;
    state.game = pack.game_version;
    state.loader = pack.loader_version;
    state.files = placed->files;
    // Kept files go into both lists: they stay on record as files and are also named as left.
    for (auto const& kept : placed->kept) {
        state.files.push_back(kept);
        state.left.push_back(kept.path);
    }
    state.renamed = std::move(changes.renamed);
    state.added = std::move(changes.added);
    if (previous) {
        state.preset = previous->preset;
        state.game_keys = previous->game_keys;
    }
    // Keeps the mark of an earlier finished run. `done_at` stays empty until the end, so this flag
    // alone stops an interrupted update from being taken for a first run.
    state.set_up_once = !first_run;
    // Saved before the settings are touched. If the run stops after this, the record already holds
    // the new files and the renames and additions still to be carried over.
    if (auto written = save_state(own, state); !written)
        return std::unexpected(failed(SetupStep::Mods, written.error()));
    reporter.done(SetupStep::Mods, mods_text(pack));
    if (asks_yes(game_running))
        return std::unexpected(refusal(SetupError::Kind::GameRunning));

    // Settings: never ends the run.
    reporter.started(SetupStep::Settings);
    // Must come before the steps that write options, since it copies only where no options.txt
    // exists yet.
    bool const options_copied = touch_options_file(game, own);
    // Runs on every run, also when the step is later reported as skipped.
    carry_pack_changes(own, state.renamed, state.added, pack, first_run, inputs.owner.shader);
    // The pending changes are now carried over, so they leave the record. If this save fails, the
    // final one writes the empty lists.
    state.renamed.clear();
    state.added.clear();
    (void)save_state(own, state);
    if (use_preset)
        reporter.done(SetupStep::Settings, apply_settings(inputs, chosen, take_keys, options_copied, state));
    else
        reporter.skipped(SetupStep::Settings, "left as they are");

    // Server: never ends the run.
    reporter.started(SetupStep::Server);
    if (!inputs.server) {
        reporter.skipped(SetupStep::Server, "its address is not known yet");
    } else if (auto listed = list_our_server(own, *inputs.server); listed) {
        reporter.done(SetupStep::Server, "in your multiplayer list");
    } else {
        reporter.skipped(SetupStep::Server, servers_error_text(listed.error()));
    }

    // Installation.
    reporter.started(SetupStep::Installation);
    auto const memory = installation_memory(profile, inputs.memory_gb);
    // The launcher is asked again because it may have been opened since the start. When the
    // profile is in place, the memory is only reported and not written.
    if (!in_place) {
        if (asks_yes(launcher_running))
            return std::unexpected(refusal(SetupError::Kind::LauncherOpen));
        ProfileUpdate update;
        update.key = inputs.profile_key;
        update.name = inputs.profile_name;
        update.lastVersionId = version_id;
        update.gameDir = own;
        update.time = inputs.time;
        update.icon = inputs.icon;
        update.memoryGb = memory;
        if (auto written = set_game_memory(game, update); !written)
            return std::unexpected(
                failed(SetupStep::Installation, std::string(launcher_error_text(written.error()))));
    }
    reporter.done(SetupStep::Installation, std::to_string(memory) + " GB of memory");

    // Without a preset in this run, the name copied from the previous record stays.
    if (use_preset)
        state.preset = std::string(preset_name(chosen));
    // These marks are set last, so a run that ended early never counts as finished.
    state.set_up_once = true;
    state.done_at = inputs.time;
    if (auto written = save_state(own, state); !written)
        return std::unexpected(failed(SetupStep::Installation, written.error()));
    return state;
}

}
