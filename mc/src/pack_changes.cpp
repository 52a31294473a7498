#include "mc/pack_changes.hpp"

#include "mc/graphics_mods.hpp"
#include "mc/options.hpp"
#include "mc/owner_apply.hpp"

#include <algorithm>
#include <unordered_set>

namespace mc {

namespace {

template<typename List, typename Value>
bool holds(List const& list, Value const& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The paths the previous pack owned that the new pack does not, in the previous order.
std::vector<std::string> gone_paths(PackIndex const& pack, State const& previous)
{
    std::unordered_set<std::string_view> kept;
    for (auto const& file : pack.files)
        kept.insert(file.path);
    std::vector<std::string> gone;
    for (auto const& owned : previous.files)
        if (!kept.contains(owned.path))
            gone.push_back(owned.path);
    return gone;
}

}

PackChanges pack_changes(os::Path const& own, PackIndex const& pack, std::optional<State> const& previous,
    bool first_run)
{
    PackChanges changes;
    std::vector<std::string> gone;
    if (previous) {
        changes.renamed = previous->renamed;
        changes.added = previous->added;
        gone = gone_paths(pack, *previous);
    }

    // Only the first shader pack counts: the shader mod uses one at a time.
    auto gone_shader = std::find_if(gone.begin(), gone.end(), [](std::string const& path) {
        return pack_path_folder(path) == shader_pack_folder;
    });
    if (gone_shader != gone.end()) {
        auto shader = std::find_if(pack.files.begin(), pack.files.end(), [](PackFile const& file) {
            return pack_path_folder(file.path) == shader_pack_folder;
        });
        changes.renamed.push_back({ *gone_shader,
            shader == pack.files.end() ? std::nullopt : std::optional<std::string>(shader->path) });
    }

    std::vector<std::string> gone_packs;
    for (auto const& path : gone)
        if (pack_path_folder(path) == resource_pack_folder)
            gone_packs.push_back(path);
    std::vector<std::string> old_in_use;
    if (!gone_packs.empty()) {
        std::vector<std::string> const listed = options_file_packs(own);
        for (auto const& path : gone_packs)
            if (holds(listed, pack_path_file_name(path)))
                old_in_use.push_back(path);
    }

    std::unordered_set<std::string_view> owned_before;
    if (previous)
        for (auto const& owned : previous->files)
            owned_before.insert(owned.path);
    std::vector<PackFile const*> new_packs;
    for (auto const& file : pack.files)
        if (pack_path_folder(file.path) == resource_pack_folder
            && !is_carried_resource_pack(file) && !owned_before.contains(file.path))
            new_packs.push_back(&file);

    // One pack in use replaced by one new pack is taken for its successor and keeps its place in the list;
    // with more on either side nobody can tell which follows which, so the old ones are only dropped.
    if (old_in_use.size() == 1 && new_packs.size() == 1) {
        changes.renamed.push_back({ old_in_use.front(), new_packs.front()->path });
    } else {
        for (auto const& path : old_in_use)
            changes.renamed.push_back({ path, std::nullopt });
    }

    bool const nothing_lost = !previous || previous->files.empty()
        || std::all_of(gone_packs.begin(), gone_packs.end(),
            [&](std::string const& path) { return holds(previous->left, path); });
    if (!first_run && nothing_lost) {
        for (auto const* file : new_packs) {
            std::string name(pack_path_file_name(file->path));
            if (!holds(changes.added, name))
                changes.added.push_back(std::move(name));
        }
    }
    return changes;
}

void carry_pack_changes(os::Path const& own, std::vector<Renamed> const& renamed,
    std::vector<std::string> const& added, PackIndex const& pack, bool first_run,
    std::optional<std::string_view> owner_shader)
{
    for (auto const& change : renamed) {
        std::string_view const old_name = pack_path_file_name(change.from);
        std::optional<std::string_view> new_name;
        if (change.to)
            new_name = pack_path_file_name(*change.to);
        std::string_view const folder = pack_path_folder(change.from);
        if (folder == shader_pack_folder) {
            rename_iris_shader_pack(own, old_name, new_name);
            carry_shader_options(own, old_name, new_name, owner_shader);
        } else if (folder == resource_pack_folder) {
            replace_resource_pack(own, old_name, new_name);
        }
    }
    if (first_run)
        return;
    for (auto const& name : added)
        (void)add_resource_pack(own, name);
    // The carried pack goes back on even when the player took it off: the X-ray check relies on it.
    for (auto const& file : pack.files)
        if (is_carried_resource_pack(file))
            (void)add_resource_pack(own, pack_path_file_name(file.path));
}

}
