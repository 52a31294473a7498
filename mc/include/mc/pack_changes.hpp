#pragma once
// Keeping the game's settings in step with the pack across setup runs: a shader or resource pack that a
// newer pack brings under another file name is followed in config/iris.properties and options.txt, and
// a newly added resource pack is switched on. What changed is worked out right after the mods are in
// place and recorded as pending work in setup-state.json, so a run that stops before the settings step
// leaves it for the next run.
#include "os/files.hpp"

#include "mc/pack.hpp"
#include "mc/setup_state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

struct PackChanges {
    std::vector<Renamed> renamed;
    std::vector<std::string> added; // resource pack file names to switch on
    bool operator==(PackChanges const&) const = default;
};

// The pending work after the new pack's files are in place: what the previous state still had pending,
// plus what the step from the previous pack to this one changed.
PackChanges pack_changes(os::Path const& own, PackIndex const& pack, std::optional<State> const& previous,
    bool first_run);

// Carries the pending work into iris.properties, the shader option files and options.txt; on a run that
// is not the first it also switches the carried resource pack back on. Best effort: a settings file that
// cannot be read or written is left as it is.
void carry_pack_changes(os::Path const& own, std::vector<Renamed> const& renamed,
    std::vector<std::string> const& added, PackIndex const& pack, bool first_run,
    std::optional<std::string_view> owner_shader);

}
