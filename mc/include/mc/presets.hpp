#pragma once
// A graphics preset across the four files it touches: options.txt, then the three graphics mods' files.
// All four changes are computed before any file is written; a file that cannot be done is reported in
// the outcome and the others are still written.
#include "mc/options.hpp"
#include "mc/settings_edits.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mc {

// `shader_pack` is the file name of the pack's shader pack in the shaderpacks folder, when it has one;
// shaders are switched on only for the quality preset and only with a shader pack.
EditOutcome apply_preset(os::Path const& folder, Preset preset, std::string_view game_version,
    std::optional<std::string_view> shader_pack, std::uint32_t frame_cap);
// Takes the preset out of every file that exists; an absent file stays absent.
EditOutcome reset_preset(os::Path const& folder, std::optional<std::string_view> shader_pack);

// The preset the installation's settings files hold now, or nothing when they hold none. options.txt
// decides the candidate, the shader switch tells recommended from quality, and a Distant Horizons radius
// that can be read must be the preset's own. Files that cannot be read count as absent.
std::optional<Preset> classify_current_preset(os::Path const& folder);

}
