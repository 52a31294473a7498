/*
 * Answers calls about the game: whether the server is up, and how the installed mods compare with
 * the wanted pack. Both commands go through answer_from_pool, which runs the work on the task pool
 * and holds a fallback answer in case the work throws. For the mods report, the settings, folders
 * and pack manifest are gathered first; make_mods_report then finds the last used installation,
 * lists its mods, compares them with the server's list or else the pack index, and adds the
 * problems found. The fallbacks are built by the same functions as the real answers, so both have
 * the same shape.
 */
#include "app/game.hpp"

#include "app/config_dir.hpp"
#include "app/log.hpp"
#include "app/pack_manifest.hpp"
#include "mc/check.hpp"
#include "mc/launcher.hpp"
#include "mc/pack_source.hpp"
#include "mc/setup_run.hpp"
#include "text/unicode.hpp"
#include "mc/version.hpp"

#include <algorithm>
#include <functional>
#include <mutex>

namespace app {

namespace {

std::optional<os::Path> settings_game_dir(AppConfig const& config)
{
    if (!config.game_dir)
        return std::nullopt;
    auto setting = mc::folder_from_setting(*config.game_dir);
    if (setting.ignored) {
        // One warning per process, even if the setting later changes to another value that can't
        // be used.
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

namespace {

// The call's answer: what the work gave, else, whenever the job ends without one (it threw, or the
// pool dropped it), the fallback.
struct PendingAnswer {
    host::Invocation call;
    host::Json fallback;

    PendingAnswer(host::Invocation c, host::Json f)
        : call(std::move(c))
        , fallback(std::move(f))
    {
    }
    // A copy would have a destructor of its own and so answer the same call once more.
    PendingAnswer(PendingAnswer const&) = delete;
    PendingAnswer& operator=(PendingAnswer const&) = delete;
    // Runs after a successful job too, when the call already has its answer, so the design depends
    // on the responder letting only the first resolve count.
    ~PendingAnswer() { call.responder.resolve(std::move(fallback)); }
};

}

void answer_from_pool(App& app, host::Invocation call, std::function<host::Json()> work, host::Json fallback)
{
    // Shared so that copies of the job refer to one pending answer, whose destructor runs once,
    // when the last copy is gone.
    auto pending = std::make_shared<PendingAnswer>(std::move(call), std::move(fallback));
    // An exception goes on to the pool, which logs it; the pending answer then settles with the fallback.
    app.tasks.post([pending, work = std::move(work)] { pending->call.responder.resolve(work()); });
}

// Rounds down: 1,999,999 ns gives 1 and 999,999 ns gives 0. A negative span gives 0, where the
// unsigned conversion would otherwise turn it into a huge number.
std::uint64_t whole_milliseconds(std::chrono::nanoseconds span)
{
    if (span.count() <= 0)
        return 0;
    // Nanoseconds in 64 bits cannot hold more milliseconds than 64 bits do, so the division never
    // needs to saturate.
    return static_cast<std::uint64_t>(span.count()) / 1'000'000u;
}

// An offline answer carries nothing but its state: the kind of ping error is dropped, so a reader
// must not expect the other keys.
host::Json status_answer(std::expected<mc::PingResult, mc::PingError> const& ping)
{
    host::Json answer = host::Json::object();
    if (!ping) {
        answer["state"] = "offline";
        return answer;
    }
    answer["state"] = "online";
    answer["players"] = ping->players;
    answer["names"] = ping->names;
    answer["version"] = ping->version;
    answer["pingMs"] = whole_milliseconds(ping->ping);
    return answer;
}

// Without an address no ping is made, and "unset" keeps that case apart from a server that did not
// answer.
host::Json server_status_answer(std::optional<mc::ServerAddress> const& address)
{
    if (!address) {
        host::Json answer = host::Json::object();
        answer["state"] = "unset";
        return answer;
    }
    return status_answer(mc::ping_server(*address));
}

void server_status(App& app, host::Invocation call)
{
    // The config is loaded inside the job, so both the load and the ping happen on the pool and
    // not on the calling thread. A job that fails reads as "offline".
    answer_from_pool(app, std::move(call), [] { return server_status_answer(load_config().address); },
        status_answer(std::unexpected(mc::PingError {})));
}

namespace {

host::Json comparison_json(std::uint64_t total, std::uint64_t present, std::vector<std::string> const& missing,
    std::vector<std::string> const& disabled, host::Json different)
{
    host::Json pack = host::Json::object();
    pack["total"] = total;
    pack["present"] = present;
    pack["missing"] = missing;
    pack["disabled"] = disabled;
    pack["different"] = std::move(different);
    return pack;
}

bool is_fabric(mc::ModInfo const& mod) { return mod.meta.kind == mc::ModMeta::Kind::Fabric; }

// The mod's own id or one it stands in for.
bool answers_to(mc::ModInfo const& mod, std::string_view id)
{
    // Other kinds of mod never match an id, so an entry of the server's list that is met only by
    // such a mod counts as missing.
    if (!is_fabric(mod))
        return false;
    auto const& fabric = mod.meta.fabric;
    return fabric.id == id || std::find(fabric.provides.begin(), fabric.provides.end(), id) != fabric.provides.end();
}

// A pack file's name as the player knows the mod: without its ".jar".
std::string pack_mod_name(std::string_view path)
{
    // Repeated endings go too: "a.jar.jar" gives "a". The lower-case loop runs first and is not
    // tried again, so "a.jar.JAR" gives "a.jar", and a mixed ".Jar" stays.
    std::string_view name = mc::pack_path_file_name(path);
    while (name.ends_with(".jar"))
        name.remove_suffix(4);
    while (name.ends_with(".JAR"))
        name.remove_suffix(4);
    return std::string(name);
}

// Keeps the rest of the index out of the mod counts: only files whose folder is exactly "mods"
// pass.
bool is_pack_mod(mc::PackFile const& file) { return mc::pack_path_folder(file.path) == "mods"; }

// Gives the mods ordered by file name without regard to case. A folder that can't be listed gives
// an empty list and no error, so callers that need to tell the two apart must look at the folder
// themselves.
std::vector<mc::ModInfo> sorted_mods(os::Path const& folder)
{
    std::vector<mc::ModInfo> mods;
    auto listing = mc::list_mods_folder(folder);
    if (!listing)
        return mods;
    while (auto mod = mc::scan_mods_folder(*listing))
        mods.push_back(std::move(*mod));
    // Sorting pairs of lower-cased name and index folds each name once and leaves the mods in
    // place until the end. The indexes refer to the unsorted vector, so nothing may be added to or
    // removed from it before the last loop. Names that differ only in case keep their scan order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(mods.size());
    for (std::size_t i = 0; i < mods.size(); ++i)
        keys.emplace_back(text::to_lower(mods[i].file_name), i);
    std::stable_sort(keys.begin(), keys.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<mc::ModInfo> sorted;
    sorted.reserve(mods.size());
    for (auto const& key : keys)
        sorted.push_back(std::move(mods[key.second]));
    return sorted;
}

struct Comparison {
    host::Json json;
    // Tells whether a mod belongs to the compared pack. It holds a reference to the list or index
    // it was made from, so it must not outlive that input.
    std::function<bool(mc::ModInfo const&)> ours;
};

// Puts each entry in exactly one group, so present, different, disabled and missing add up to
// total. With four entries, one fitting, one of the wrong version, one switched off and one not
// found, each group holds one.
Comparison compare_with_server_list(std::vector<PackRef> const& list, std::vector<mc::ModInfo> const& mods)
{
    std::uint64_t present = 0;
    std::vector<std::string> missing, disabled;
    host::Json different = host::Json::array();
    for (auto const& entry : list) {
        std::string name = entry.name.empty() ? mc::friendly_mod_name(entry.id) : entry.name;
        // Enabled mods are looked at first, so an entry counts as disabled only when no enabled
        // mod answers to it. With two enabled mods for one id, the first in file name order
        // decides, even if only the second has a fitting version.
        auto found = std::find_if(mods.begin(), mods.end(),
            [&](mc::ModInfo const& mod) { return !mod.disabled && answers_to(mod, entry.id); });
        if (found != mods.end()) {
            auto const& have = found->meta.fabric.version;
            // An entry without a version takes whatever is installed. Only a plain NoMatch counts
            // as different; any other result of the check counts as present.
            if (!entry.version || mc::requirement_matches(have, *entry.version) != mc::RequirementMatch::NoMatch) {
                ++present;
            } else {
                host::Json row = host::Json::object();
                row["name"] = name;
                row["have"] = have;
                row["want"] = *entry.version;
                different.push_back(std::move(row));
            }
        } else if (std::any_of(mods.begin(), mods.end(),
                       [&](mc::ModInfo const& mod) { return mod.disabled && answers_to(mod, entry.id); })) {
            disabled.push_back(std::move(name));
        } else {
            missing.push_back(std::move(name));
        }
    }
    auto ours = [&list](mc::ModInfo const& mod) {
        return std::any_of(list.begin(), list.end(), [&](PackRef const& entry) { return answers_to(mod, entry.id); });
    };
    return { comparison_json(list.size(), present, missing, disabled, std::move(different)), ours };
}

// Goes by the files in the setup's own folder and not by the scanned mods. No versions are
// compared here, so "different" is always an empty array.
Comparison compare_with_pack_index(mc::PackIndex const& index, os::Path const& own)
{
    std::uint64_t total = 0, present = 0;
    std::vector<std::string> missing, disabled;
    for (auto const& file : index.files) {
        if (!is_pack_mod(file))
            continue;
        ++total;
        switch (mc::pack_file_state(own, file)) {
        case mc::PackFileState::Present:
            ++present;
            break;
        case mc::PackFileState::Disabled:
            disabled.push_back(pack_mod_name(file.path));
            break;
        case mc::PackFileState::Missing:
            missing.push_back(pack_mod_name(file.path));
            break;
        }
    }
    auto ours = [&index](mc::ModInfo const& mod) {
        // A mod that is switched off still belongs to the pack: "A.jar.disabled" is cut to
        // "A.jar", which matches "a.jar" in the index because ASCII case is ignored. The view only
        // narrows, so the mod's own file name stays unchanged.
        std::string_view name = mod.file_name;
        while (name.ends_with(".disabled"))
            name.remove_suffix(9);
        return std::any_of(index.files.begin(), index.files.end(), [&](mc::PackFile const& file) {
            return is_pack_mod(file) && text::equals_ascii_case_insensitive(mc::pack_path_file_name(file.path), name);
        });
    };
    return { comparison_json(total, present, missing, disabled, host::Json::array()), ours };
}

host::Json problem_json(mc::Problem const& problem)
{
    host::Json row = host::Json::object();
    row["level"] = mc::problem_level_text(problem.level);
    row["title"] = problem.title;
    row["fix"] = problem.fix;
    row["mods"] = problem.mods;
    return row;
}

host::Json installation_json(mc::Installation const& installation)
{
    host::Json part = host::Json::object();
    auto name = text::trim(installation.name);
    // A name that is empty or only spaces is replaced by the version id, so the panel has
    // something to show for an unnamed installation.
    part["name"] = name.empty() ? installation.lastVersionId : std::string(name);
    part["loader"] = mc::loader_display_name(installation.loader);
    part["gameVersion"] = installation.gameVersion ? host::Json(*installation.gameVersion) : host::Json(nullptr);
    return part;
}

host::Json report_json(host::Json installation, bool folder, host::Json mods, host::Json pack, host::Json problems)
{
    host::Json report = host::Json::object();
    report["installation"] = std::move(installation);
    report["folder"] = folder;
    report["mods"] = std::move(mods);
    report["pack"] = std::move(pack);
    report["problems"] = std::move(problems);
    return report;
}

}

host::Json empty_mods_report()
{
    return report_json(nullptr, false, host::Json::array(), comparison_json(0, 0, {}, {}, host::Json::array()),
        host::Json::array());
}

// Works without a game folder or an installation: the parts that depend on them then stay null,
// false or empty, and the report keeps all its keys.
host::Json make_mods_report(ModsReportInput const& input)
{
    auto game = game_dir_from_config(input.config);
    std::optional<mc::Installation> installation;
    if (game)
        installation = mc::last_used_installation(*game);
    // The pack index speaks only for the installation the setup made.
    mc::PackIndex const* index = nullptr;
    // A set index implies that input.own is set as well, which the later *input.own relies on. The
    // pointer refers into the input, so the input must stay alive while the comparison is used.
    if (input.index && input.own && installation && mc::same_folder(installation->gameDir, *input.own))
        index = &*input.index;

    std::optional<os::Path> mods_folder;
    if (installation)
        mods_folder = installation->gameDir / "mods";
    else if (game)
        mods_folder = *game / "mods";
    // Tells a mods folder that is there but empty from one that is absent, since both give an
    // empty list of mods.
    bool folder = false;
    std::vector<mc::ModInfo> mods;
    if (mods_folder) {
        auto info = os::file_info(*mods_folder);
        folder = info && info->kind == os::FileKind::Directory;
        mods = sorted_mods(*mods_folder);
    }

    host::Json problems = host::Json::array();
    // The checks need the facts of an installation, so when only the game folder is known the mods
    // are listed but no problems are reported.
    if (installation)
        for (auto const& problem : mc::check_mods(mods, mc::installation_facts(*installation)))
            problems.push_back(problem_json(problem));

    Comparison comparison;
    // The server's own list comes before the pack index. With neither, the counts are zero and no
    // mod is marked as ours; the function must still be set, because calling an empty
    // std::function throws.
    if (!input.config.pack.empty())
        comparison = compare_with_server_list(input.config.pack, mods);
    else if (index)
        comparison = compare_with_pack_index(*index, *input.own);
    else
        comparison = { comparison_json(0, 0, {}, {}, host::Json::array()), [](mc::ModInfo const&) { return false; } };

    host::Json rows = host::Json::array();
    for (auto const& mod : mods) {
        host::Json row = host::Json::object();
        row["name"] = mc::mod_display_name(mod);
        row["version"] = is_fabric(mod) ? mod.meta.fabric.version : std::string();
        row["ours"] = comparison.ours(mod);
        row["disabled"] = mod.disabled;
        rows.push_back(std::move(row));
    }
    return report_json(installation ? installation_json(*installation) : host::Json(nullptr), folder, std::move(rows),
        std::move(comparison.json), std::move(problems));
}

void mods_report(App& app, host::Invocation call)
{
    // The job holds a reference to app and runs later on the pool, so app has to outlive it.
    answer_from_pool(app, std::move(call), [&app] {
        ModsReportInput input;
        input.config = load_config();
        auto folders = find_folders(app);
        auto manifest = load_pack_manifest(find_config_dir());
        // Index and folder are set together or not at all: the index can't be compared without
        // knowing which folder the setup made.
        if (folders && manifest) {
            input.index = std::move(manifest->index);
            input.own = folders->own;
        }
        return make_mods_report(input);
    }, empty_mods_report());
}

}
