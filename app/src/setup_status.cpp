/*
 * Reads how far the game is set up on this PC and answers the page with the full view or a brief
 * of it. setup_state and setup_brief both go through answer_on_pool, which joins a matching read
 * under way or posts a new one; end_status_read then does the read and hands its outcome to the
 * waiting calls. The current read and its waiting list are shared state under app.status_lock,
 * while the slow read itself runs outside the lock. A finished setup uses begin_status_read and
 * end_status_read directly, so that calls arriving meanwhile can share its read.
 */
#include "app/setup_status.hpp"

#include "app/config.hpp"
#include "app/config_dir.hpp"
#include "app/game.hpp"
#include "app/log.hpp"
#include "app/owner_settings.hpp"
#include "app/pack_manifest.hpp"
#include "app/setup_run.hpp"
#include "mc/fabric.hpp"
#include "mc/folders.hpp"
#include "mc/memory.hpp"
#include "mc/options.hpp"
#include "mc/owner_apply.hpp"
#include "mc/presets.hpp"
#include "mc/running.hpp"
#include "mc/setup_run.hpp"
#include "mc/setup_state.hpp"
#include "os/machine.hpp"

#include <cmath>
#include <exception>
#include <expected>
#include <functional>
#include <limits>

namespace app {

namespace {

constexpr std::uint64_t half_gib = 536'870'912;
constexpr std::uint64_t gib = 1'073'741'824;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    // The test subtracts instead of adding, so it cannot overflow itself.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An empty value becomes a JSON null, so the page finds the key either way.
template <typename T> host::Json optional_json(std::optional<T> const& value)
{
    if (!value) return nullptr;
    return host::Json(*value);
}

host::Json key_rows(std::vector<KeyRow> const& rows)
{
    host::Json list = host::Json::array();
    for (auto const& row : rows) {
        host::Json item;
        item["action"] = row.action;
        item["key"] = row.key;
        item["standard"] = row.standard;
        list.push_back(std::move(item));
    }
    return list;
}

// The record matches the pack index when it names the same pack version, game and loader.
bool record_matches(mc::State const& record, mc::PackIndex const& pack)
{
    return record.pack_version == pack.version_id && record.game == pack.game_version
        && record.loader == pack.loader_version;
}

using StatusOutcome = std::expected<SetupView, std::string>;

// Turns an exception into an error text, so that end_status_read still gets to its waiting calls
// when the read fails.
StatusOutcome read_status_outcome(App const& app)
{
    try {
        return read_setup_status(app);
    } catch (std::exception const& fault) {
        return std::unexpected("The setup status could not be read: " + std::string(fault.what()));
    } catch (...) {
        return std::unexpected(std::string("The setup status could not be read."));
    }
}

}

// A read of the status under way, with the calls waiting for its view.
struct StatusRead {
    // The change count and busy flag as they were when the read began. A later call may join only
    // while both still equal the app's current values.
    std::uint64_t setup_changes = 0;
    bool setup_busy = false;
    // Filled under app.status_lock while this is the current read, and emptied once by
    // end_status_read.
    std::vector<std::function<void(StatusOutcome const&)>> waiting;
};

namespace {

// The page polls while a read may still be hashing the pack: a call that comes meanwhile is answered by
// the read under way instead of starting another. Only a read that began with the same setup state is
// shared, so an answer never predates a setup's start or end that the caller may already have seen. A
// view asked for while the game's files are set up or polled must never take the program down.
template <typename Answer> void answer_on_pool(App& app, host::Invocation call, Answer answer)
{
    // Shared because the callback is stored in a std::function, which needs a copyable callable,
    // and the responder is only moved here.
    auto responder = std::make_shared<host::Responder>(std::move(call.responder));
    auto deliver = [responder, answer](StatusOutcome const& outcome) {
        if (!outcome) {
            responder->reject(outcome.error());
            return;
        }
        // Caught for each call, so a fault in building one answer rejects that call and the other
        // waiting calls still get theirs.
        try {
            responder->resolve(answer(*outcome));
        } catch (std::exception const& fault) {
            responder->reject("The setup status could not be read: " + std::string(fault.what()));
        }
    };
    // Taking the guard and releasing it each raise the count. From an idle count of 4, a read
    // begun during the setup holds 5 and true; after the release a new call sees 6 and false, does
    // not match, and starts its own read.
    auto const changes = app.setup_changes.load();
    bool const busy = app.setup_busy.load();
    std::shared_ptr<StatusRead> read;
    {
        // Matching and joining happen under one lock. Otherwise end_status_read could take the
        // waiting list in between, and a call added after that would never be answered.
        std::lock_guard hold(app.status_lock);
        if (app.status_read && app.status_read->setup_changes == changes && app.status_read->setup_busy == busy) {
            app.status_read->waiting.push_back(std::move(deliver));
            return;
        }
        read = std::make_shared<StatusRead>(StatusRead {changes, busy, {}});
        read->waiting.push_back(std::move(deliver));
        // This may replace an older read that no longer matches. The older one stays alive through
        // the shared pointer in its job and still answers the calls that joined it.
        app.status_read = read;
    }
    app.tasks.post([&app, read] { (void)end_status_read(app, read); });
}

}

// Makes a new read the current one without looking for a match. Calls may join it from this
// moment, so the caller must pass it to end_status_read, or they would wait for ever. The state is
// taken here, so a setup's guard has to be released first for the read to count as one begun after
// the work.
std::shared_ptr<StatusRead> begin_status_read(App& app)
{
    auto read = std::make_shared<StatusRead>(StatusRead {app.setup_changes.load(), app.setup_busy.load(), {}});
    std::lock_guard hold(app.status_lock);
    app.status_read = read;
    return read;
}

std::expected<SetupView, std::string> end_status_read(App& app, std::shared_ptr<StatusRead> const& read)
{
    // Done without the lock, as it may take long; calls with the same setup state can still join
    // meanwhile.
    auto outcome = read_status_outcome(app);
    std::vector<std::function<void(StatusOutcome const&)>> waiting;
    {
        std::lock_guard hold(app.status_lock);
        // The list is taken and the read withdrawn in one locked step, so no call can join a read
        // that has already collected its callers.
        waiting = std::move(read->waiting);
        // A newer read may have taken the place by now, and that one must stay.
        if (app.status_read == read) app.status_read = nullptr;
    }
    // The callbacks run outside the lock, so a slow answer holds up no new call and one that asks
    // for the status again cannot deadlock.
    for (auto& deliver : waiting) deliver(outcome);
    return outcome;
}

// Rounds to the nearest GiB, so 15.8 GiB reported counts as 16. An unknown total gives 0.
std::uint64_t ram_gb_from(std::optional<std::uint64_t> total_memory_bytes)
{
    if (!total_memory_bytes) return 0;
    return saturating_add(*total_memory_bytes, half_gib) / gib;
}

// Without a profile this is the amount a setup would choose. With one, its own Java arguments
// decide, and 2 stands in when there are none or no memory size can be read from them.
std::uint64_t profile_memory_gb(std::optional<mc::LauncherProfile> const& profile, std::uint64_t computed)
{
    if (!profile) return computed;
    if (!profile->javaArgs) return 2;
    return mc::java_args_memory_gb(*profile->javaArgs).value_or(2);
}

// The order of the tests decides: little memory or few threads settle it before the graphics are
// looked at. A memory of 0 passes the first test as unknown, but can never reach quality. With 16
// GB, 8 threads and 8192 MB of graphics memory the answer is quality; with 6144 MB it is
// recommended.
std::string suggest_preset(MachineFacts const& facts)
{
    if (facts.memory_gb != 0 && facts.memory_gb < 12) return "performance";
    if (facts.threads >= 1 && facts.threads <= 4) return "performance";
    if (!facts.graphics) return "recommended";
    if (facts.graphics->memory_mb < 2048) return "performance";
    if (facts.memory_gb >= 16 && facts.threads >= 8 && facts.graphics->memory_mb >= 7500) return "quality";
    return "recommended";
}

// Adds up the whole pack, not just what is missing, and rounds to a tenth of 1,048,576 bytes:
// 1,600,000 bytes give 15.26 tenths, rounded to 15, so 1.5.
double download_mb(std::vector<mc::PackFile> const& files)
{
    double total = 0;
    for (auto const& file : files) total += static_cast<double>(file.size);
    return std::round(total * 10 / 1'048'576) / 10;
}

SetupView empty_setup_view(std::string name, std::string problem)
{
    SetupView view;
    view.name = std::move(name);
    view.problem = std::move(problem);
    return view;
}

// Reads everything afresh except what app.pack_hashes lets it reuse. A missing game folder or
// unreadable manifest is no error here: it gives a view with just the name and the problem, so the
// call is still resolved.
SetupView read_setup_status(App const& app)
{
    std::string name = app.context.product_name;
    auto folders = find_folders(app);
    if (!folders) return empty_setup_view(std::move(name), std::string(no_game_folder_text));
    auto manifest = load_pack_manifest(find_config_dir());
    if (!manifest) return empty_setup_view(std::move(name), std::move(manifest.error()));
    mc::PackIndex const& pack = manifest->index;

    SetupView view;
    view.name = std::move(name);
    auto const profile = mc::load_launcher_profiles(folders->game, mc::to_folder_name(app.context.product_name));
    auto const version_id = mc::loader_version_id(pack.game_version, pack.loader_version);
    view.launcherFound = !mc::launcher_profiles_path(folders->game).empty();
    // The profile must exist, start this pack's loader version and point at our own folder. If any
    // of these fails, ready is false and launcherMustClose is true.
    bool const profile_in_place = profile && profile->lastVersionId == version_id && profile->gameDir
        && mc::same_folder(*profile->gameDir, folders->own);
    view.launcherMustClose = !profile_in_place;
    bool const loader_installed
        = mc::loader_version_installed(folders->game, pack.game_version, pack.loader_version);
    // Only the state Missing counts; any other state a file may have does not keep the setup from
    // being ready.
    for (auto const& file : pack.files)
        if (mc::pack_file_state(folders->own, file, app.pack_hashes) == mc::PackFileState::Missing) ++view.missingFiles;
    auto const record = mc::read_setup_state(folders->own);
    auto const current = mc::classify_current_preset(folders->own);
    auto const owner = load_owner_settings();

    view.wasSetUp = mc::counts_as_set_up(record);
    view.launcherOpen = mc::is_launcher_running(folders->game_dir_default);
    view.gameRunning = mc::is_game_running();
    view.working = app.setup_busy.load();

    // A record blocks ready in two cases: it was finished for another pack version, game or
    // loader, or it is unfinished on a PC that was set up once. No record at all does not block.
    bool const record_allows_ready = !record || (!record->done_at.empty() && record_matches(*record, pack))
        || (record->done_at.empty() && !record->set_up_once);
    view.ready = profile_in_place && loader_installed && view.missingFiles == 0 && record_allows_ready;
    // With a record this is the exact opposite of record_allows_ready, so a view is never both
    // ready and waiting for an update. Change the two conditions together.
    if (record) view.update = record->done_at.empty() ? record->set_up_once : !record_matches(*record, pack);

    view.game = pack.game_version;
    view.loader = pack.loader_version;
    for (auto const& file : pack.files) {
        auto folder = mc::pack_path_folder(file.path);
        if (folder == "mods") ++view.mods;
        if (folder == mc::shader_pack_folder) view.shaderPack = true;
    }
    view.downloadMb = download_mb(pack.files);
    auto const memory = os::total_memory_bytes();
    view.ramGb = ram_gb_from(memory);
    view.memoryGb = profile_memory_gb(profile, game_memory_gb_from(memory));
    auto const& facts = read_machine_facts();
    view.suggested = suggest_preset(facts);
    if (facts.graphics) view.graphics = facts.graphics->name;
    if (current) view.preset = std::string(mc::preset_name(*current));
    // These are the choices kept in the record, while preset above is worked out from the folder
    // as it is now, so the two can differ.
    if (record) {
        view.chosen = record->preset;
        view.keysChosen = record->game_keys;
    }

    // keysNow stays empty, and null in the JSON, when the game was never set up or the layout
    // cannot be compared.
    if (view.wasSetUp) {
        if (auto rows = mc::compare_key_layout(folders->own, owner.keys.game)) {
            std::vector<CurrentKeyRow> now;
            for (auto& row : *rows) now.push_back({std::move(row.action), std::move(row.key), std::move(row.now)});
            view.keysNow = std::move(now);
        }
    }
    for (auto& change : mc::key_layout_changes(owner.keys.game))
        view.keyChanges.push_back({std::move(change.action), std::move(change.key), std::move(change.standard)});
    std::optional<std::string> options;
    if (view.wasSetUp) {
        auto text = mc::read_options_text(folders->own);
        // The options text is used only if it states a data version. Without it the mod keys come
        // from the owner's settings alone.
        if (text && mc::options_data_version(mc::split_settings_lines(*text))) options = std::move(text);
    }
    auto mod_rows = options ? mc::current_mod_keys(owner.keys.mods, *options) : mc::server_mod_keys(owner.keys.mods);
    for (auto& row : mod_rows) view.modKeys.push_back({std::move(row.action), std::move(row.key), {}});

    view.hasServer = load_config().address.has_value();
    return view;
}

host::Json write_setup_view(SetupView const& view)
{
    host::Json json = host::Json::object();
    json["name"] = view.name;
    json["problem"] = optional_json(view.problem);
    json["launcherFound"] = view.launcherFound;
    json["launcherOpen"] = view.launcherOpen;
    json["gameRunning"] = view.gameRunning;
    json["working"] = view.working;
    json["ready"] = view.ready;
    json["wasSetUp"] = view.wasSetUp;
    json["update"] = view.update;
    json["launcherMustClose"] = view.launcherMustClose;
    json["game"] = view.game;
    json["loader"] = view.loader;
    json["mods"] = view.mods;
    json["shaderPack"] = view.shaderPack;
    json["downloadMb"] = view.downloadMb;
    json["missingFiles"] = view.missingFiles;
    json["ramGb"] = view.ramGb;
    json["memoryGb"] = view.memoryGb;
    json["suggested"] = view.suggested;
    json["graphics"] = optional_json(view.graphics);
    json["preset"] = optional_json(view.preset);
    json["chosen"] = optional_json(view.chosen);
    json["keyChanges"] = key_rows(view.keyChanges);
    json["modKeys"] = key_rows(view.modKeys);
    json["keysChosen"] = optional_json(view.keysChosen);
    if (view.keysNow) {
        host::Json list = host::Json::array();
        for (auto const& row : *view.keysNow) {
            host::Json item;
            item["action"] = row.action;
            item["key"] = row.key;
            item["now"] = row.now;
            list.push_back(std::move(item));
        }
        json["keysNow"] = std::move(list);
    } else {
        json["keysNow"] = nullptr;
    }
    json["hasServer"] = view.hasServer;
    return json;
}

SetupBrief setup_brief_of(SetupView const& view)
{
    // The values go in by position, so their order must follow the fields of SetupBrief; swapping
    // two of the same type would still compile.
    return {view.ready, view.wasSetUp, view.update, view.launcherFound};
}

host::Json write_setup_brief(SetupBrief const& brief)
{
    host::Json json = host::Json::object();
    json["ready"] = brief.ready;
    json["wasSetUp"] = brief.wasSetUp;
    json["update"] = brief.update;
    json["launcherFound"] = brief.launcherFound;
    return json;
}

void setup_state(App& app, host::Invocation call)
{
    answer_on_pool(app, std::move(call), [](SetupView const& view) { return write_setup_view(view); });
}

// A brief needs the same full read as the whole view. In return it can share a read that
// setup_state began, since the waiting calls receive the SetupView and each builds its own answer
// from it.
void setup_brief(App& app, host::Invocation call)
{
    answer_on_pool(app, std::move(call), [](SetupView const& view) { return write_setup_brief(setup_brief_of(view)); });
}

}
