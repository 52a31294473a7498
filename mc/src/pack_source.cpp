#include "mc/pack_source.hpp"

#include "mc/fabric.hpp"
#include "mc/files.hpp"

#include "carried_pack.hpp"

namespace mc {

namespace {

// The player's own index, when there is one that reads; a refusal comes back as the log line.
std::optional<PackIndex> players_index(std::optional<os::Path> const& config_dir, std::optional<std::string>& warning)
{
    if (!config_dir)
        return std::nullopt;
    // A missing, oversized or unreadable file is passed over without a word: most players have none.
    auto bytes = read_file_limited(*config_dir / "pack.json", pack_index_limit);
    if (!bytes)
        return std::nullopt;
    auto index = parse_pack_index(*bytes);
    if (!index) {
        warning = "setup: pack.json in the config folder is not used: " + index.error().text();
        return std::nullopt;
    }
    return std::move(*index);
}

}

std::string_view carried_pack_index() { return carried::pack_index(); }
std::string_view carried_resource_pack() { return carried::resource_pack(); }

std::expected<PackManifest, std::string> load_pack_manifest(std::optional<os::Path> const& config_dir)
{
    PackManifest manifest;
    auto index = players_index(config_dir, manifest.warning);
    if (!index) {
        auto carried = parse_pack_index(carried_pack_index());
        if (!carried)
            return std::unexpected(carried.error().text());
        index = std::move(*carried);
    }

    std::string const path = "resourcepacks/" + std::string(carried_resource_pack_name);
    if (auto fine = classify_pack_path(path); !fine)
        return std::unexpected(fine.error().text());
    if (!lists_path(index->files, path)) {
        auto const bytes = carried_resource_pack();
        auto sha512 = file_sha512(bytes);
        // A different community pack thus makes a different pack version, and a repeat run installs it.
        index->version_id += "+" + sha512.substr(0, 8);
        index->files.push_back(PackFile { path, std::move(sha512),
            std::string(carried_prefix) + std::string(carried_resource_pack_name), bytes.size() });
    }
    manifest.index = std::move(*index);
    return manifest;
}

}
