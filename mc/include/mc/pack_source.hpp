#pragma once
// Where the community's pack comes from: the player's pack.json in the config folder when it is there and
// usable, else the index the program carries; either way the community's own resource pack, which the
// program also carries, is one more file of the pack. Nothing is cached: every call reads afresh.
#include "os/files.hpp"

#include "mc/pack.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mc {

inline constexpr std::string_view carried_resource_pack_name = "Vashmorrow.zip";

// The carried bytes, compiled into the program.
std::string_view carried_pack_index();
std::string_view carried_resource_pack();

struct PackManifest {
    PackIndex index;
    // A log line for the app when the player's pack.json was read but refused: "setup: pack.json in the
    // config folder is not used: <reason>". The library itself writes no log.
    std::optional<std::string> warning;
};

// The pack to install. `config_dir` is nothing when the app has no config folder. The failure is the
// player-facing text of a refused carried index, which a correct build never gives.
std::expected<PackManifest, std::string> load_pack_manifest(std::optional<os::Path> const& config_dir);

}
