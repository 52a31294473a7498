// The mods that the player switched off, found again across a change of pack. Reading jars takes libzip,
// so this part is built where the mod reader is.
#include "mc/mods.hpp"
#include "mc/pack.hpp"
#include "mc/safe_write.hpp"
#include "text/unicode.hpp"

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
        if (lists_path(index.files, file.path) || !classify_pack_path(file.path))
            continue;
        auto const copy = append_to_file_name(game_path(folder, file.path), ".disabled");
        if (!holds_placed_bytes(copy, file.sha512))
            continue;
        if (auto id = read_mod_id(copy))
            ids.push_back(std::move(*id));
    }
    return ids;
}

}
