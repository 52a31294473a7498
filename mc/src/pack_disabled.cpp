// The mods that the player switched off, found again across a change of pack. Reading jars takes libzip,
// so this part is built where the mod reader is.
#include "mc/mods.hpp"
#include "mc/pack.hpp"
#include "mc/safe_write.hpp"
#include "mc/text.hpp"

#include <algorithm>

namespace mc {

std::optional<std::string> read_mod_id(os::Path const& path)
{
    auto const file_name = os::path_to_utf8(path.filename());
    bool const disabled = text::ascii_lower(file_name).ends_with(".disabled");
    auto const mod = read_mod_jar(path, file_name, disabled);
    if (mod.meta.kind != ModMeta::Kind::Fabric)
        return std::nullopt;
    return mod.meta.fabric.id;
}

std::vector<std::string> find_disabled_copies(std::vector<Owned> const& owned, PackIndex const& index,
    os::Path const& folder)
{
    std::vector<std::string> ids;
    for (auto const& file : owned) {
        if (!file.path.starts_with("mods/"))
            continue;
        bool const still_listed = std::any_of(index.files.begin(), index.files.end(),
            [&](PackFile const& listed) { return text::equals_ascii_case_insensitive(listed.path, file.path); });
        if (still_listed || !classify_pack_path(file.path))
            continue;
        auto const copy = append_to_file_name(game_path(folder, file.path), ".disabled");
        // Every owned file passed the index's size rule, so a bigger file cannot be it; the rest is
        // hashed as it is read rather than held whole.
        auto info = os::file_info(copy);
        if (!info || info->size > pack_file_size_limit || !file_matches(copy, info->size, file.sha512))
            continue;
        if (auto id = read_mod_id(copy))
            ids.push_back(std::move(*id));
    }
    return ids;
}

}
