#include "app/packs.hpp"

#include "app/config_dir.hpp"
#include "app/game.hpp"
#include "app/log.hpp"
#include "app/pack_manifest.hpp"
#include "mc/launcher.hpp"
#include "mc/owner_apply.hpp"
#include "mc/pack_source.hpp"
#include "mc/running.hpp"
#include "mc/setup_run.hpp"
#include "mc/xray.hpp"

#include <algorithm>
#include <filesystem>

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t last_number = 1000;

std::shared_ptr<spdlog::logger> packs_log() { return log("panel_app_lib::packs"); }

// Whether `inner` is `outer` or lies below it, compared part by part.
bool is_within(fs::path const& outer, fs::path const& inner)
{
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // a trailing separator
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}

// Through the file layer, as the C++ library's look at a path stops at 260 characters on Windows.
std::optional<fs::path> canonical_or_none(fs::path const& path)
{
    auto result = os::canonical_path(path);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

// Nothing at all has the name: a broken link counts as something.
bool is_free(fs::path const& path)
{
    auto kind = os::name_kind(path);
    return !kind && kind.error().kind == os::ErrorKind::NotFound;
}

struct Flagged {
    std::string name;
    fs::path path;
    mc::XrayVerdict verdict;
};

std::vector<Flagged> flagged_packs(fs::path const& game_dir)
{
    std::vector<Flagged> flagged;
    fs::path const folder = game_dir / "resourcepacks";
    auto listing = os::list_folder(folder);
    if (!listing)
        return flagged;
    for (auto const& entry : listing->entries) {
        fs::path path = folder / entry.name;
        std::string name = os::path_to_utf8(entry.name);
        if (auto verdict = mc::inspect_resource_pack(path, name))
            flagged.push_back({ std::move(name), std::move(path), std::move(*verdict) });
    }
    // std::string compares as unsigned bytes, which is the order of the UTF-8 texts.
    std::stable_sort(flagged.begin(), flagged.end(), [](Flagged const& a, Flagged const& b) { return a.name < b.name; });
    return flagged;
}

// The game directories to look in: the launcher's last-used installation first, then the setup's own,
// each once.
std::vector<fs::path> game_dirs(XrayInput const& input)
{
    std::vector<fs::path> dirs;
    auto add = [&dirs](fs::path dir) {
        if (std::none_of(dirs.begin(), dirs.end(), [&](fs::path const& seen) { return mc::same_folder(seen, dir); }))
            dirs.push_back(std::move(dir));
    };
    if (input.game) {
        auto installation = mc::last_used_installation(*input.game);
        add(installation ? installation->gameDir : *input.game);
    }
    if (input.own)
        add(*input.own);
    return dirs;
}

}

host::Json xray_report_json(XrayReport const& report)
{
    host::Json answer = host::Json::object();
    answer["switchedOff"] = report.switchedOff;
    answer["waiting"] = report.waiting;
    return answer;
}

std::expected<fs::path, std::string> move_pack_aside(fs::path const& pack, fs::path const& target)
{
    // The last component, as "a/b/" and "a/b/." both end in "b"; a path ending in ".." names no pack.
    fs::path named = pack;
    while (named.has_relative_path() && (named.filename().empty() || named.filename() == "."))
        named = named.parent_path();
    fs::path const name = named.filename();
    if (name.empty() || name == "." || name == "..")
        return std::unexpected(std::string("the pack has no name"));
    auto info = os::file_info(pack);
    if (!info)
        return std::unexpected(info.error().text);
    bool const plain_file = info->kind != os::FileKind::Directory;
    auto const found_pack = os::canonical_path(pack);
    if (!found_pack)
        return std::unexpected(found_pack.error().text);
    fs::path const& pack_canonical = *found_pack;

    // A pack moved into a folder inside itself would vanish from the player's view for good.
    for (fs::path up = target;; up = up.parent_path()) {
        if (auto found = canonical_or_none(up)) {
            if (is_within(pack_canonical, *found))
                return std::unexpected(std::string("that folder is inside the pack"));
            break;
        }
        if (up == up.parent_path() || up.empty())
            break;
    }

    if (auto created = os::create_folders(target); !created)
        return std::unexpected(created.error().text);

    std::error_code error;
    fs::path absolute = fs::absolute(pack, error);
    std::optional<fs::path> pack_folder;
    if (!error && absolute.has_parent_path())
        pack_folder = canonical_or_none(absolute.parent_path());
    if (!pack_folder)
        return std::unexpected(std::string("it cannot be told which folder the pack is in"));
    if (auto target_canonical = canonical_or_none(target); target_canonical && mc::same_folder(*target_canonical, *pack_folder))
        return std::unexpected(std::string("the pack is already in that folder"));

    std::string const text = os::path_to_utf8(name);
    std::string_view stem = text, extension;
    if (auto dot = text.rfind('.'); plain_file && dot != std::string::npos && dot > 0) {
        stem = std::string_view(text).substr(0, dot);
        extension = std::string_view(text).substr(dot);
    }
    // The free-name test and the rename are two steps, and checks are not serialised, so the rename
    // itself refuses to replace; a name taken in between moves on to the next number.
    auto try_move = [&pack](fs::path const& to) -> std::optional<std::expected<fs::path, std::string>> {
        auto moved = os::rename_no_replace(pack, to);
        if (moved)
            return to;
        if (moved.error().kind == os::ErrorKind::AlreadyExists)
            return std::nullopt;
        return std::unexpected(moved.error().text);
    };
    if (fs::path plain = target / name; is_free(plain))
        if (auto outcome = try_move(plain))
            return *outcome;
    for (std::uint32_t n = 2; n <= last_number; ++n) {
        auto candidate = mc::moved_pack_name(target, stem, extension, n);
        if (!candidate)
            continue;
        if (auto outcome = try_move(*candidate))
            return *outcome;
    }
    return std::unexpected(std::string("too many packs of that name were moved aside already"));
}

XrayReport run_xray_check(XrayInput const& input)
{
    XrayReport report;
    for (auto const& dir : game_dirs(input)) {
        auto flagged = flagged_packs(dir);
        if (input.game_running) {
            for (auto& pack : flagged)
                report.waiting.push_back(std::move(pack.name));
            continue;
        }
        fs::path const target = dir / switched_off_folder;
        for (auto& pack : flagged) {
            auto moved = move_pack_aside(pack.path, target);
            if (!moved) {
                packs_log()->warn("packs: {} could not be moved: {}", pack.name, moved.error());
                continue;
            }
            packs_log()->warn("packs: an X-ray pack was switched off: {} (see-through: {}, ores: {}, moved to {})",
                pack.name, pack.verdict.see_through.size(), pack.verdict.ores, os::path_to_utf8(*moved));
            report.switchedOff.push_back(std::move(pack.name));
        }
    }
    // The player may have switched our own pack off together with an X-ray pack; it goes back on.
    if (input.own && !input.game_running && input.index)
        for (auto const& name : mc::readd_carried_packs(input.index->files, mc::resource_pack_folder, *input.own, *input.own))
            packs_log()->info("packs: {} was switched back on in our installation", name);
    return report;
}

void xray_check(App& app, host::Invocation call)
{
    answer_from_pool(app, std::move(call), [&app] {
        XrayInput input;
        input.game = find_game_dir();
        if (auto folders = find_folders(app))
            input.own = folders->own;
        if (auto manifest = load_pack_manifest(find_config_dir()))
            input.index = std::move(manifest->index);
        input.game_running = mc::is_game_running();
        return xray_report_json(run_xray_check(input));
    }, xray_report_json({}));
}

}
