#pragma once
// The pack index the app works from: the player's pack.json in the config folder, else the carried one.
#include "mc/pack_source.hpp"

#include <expected>
#include <optional>
#include <string>

namespace app {

// As mc::load_pack_manifest, with the reason a pack.json was refused logged at warn (target
// panel_app_lib::setup). Status polls read the index every few seconds, so each distinct text is logged
// once per process.
std::expected<mc::PackManifest, std::string> load_pack_manifest(std::optional<os::Path> const& config_dir);

}
