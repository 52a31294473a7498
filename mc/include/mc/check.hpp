#pragma once
// The mods checker: what in an installation's mods folder keeps the game from starting or makes it
// misbehave, in words a player can act on. It only reads the values it is given, so the mods report can
// run it on every call without touching the disk again.
#include "mc/launcher.hpp"
#include "mc/mods.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// The order matters: findings that keep the game from starting are shown first.
enum class ProblemLevel { Stops, Warns };

// "stops" or "warns", as the page reads it.
std::string_view problem_level_text(ProblemLevel level);

struct Problem {
    ProblemLevel level = ProblemLevel::Warns;
    std::string title;
    std::string fix;
    std::vector<std::string> mods; // display names of the mods concerned

    bool operator==(Problem const&) const = default;
};

// What the checker needs to know of the installation the mods belong to.
struct InstallationFacts {
    LoaderKind loader = LoaderKind::Unknown;
    std::optional<std::string> gameVersion;
    std::optional<std::string> loaderVersion; // the Fabric Loader version
    std::optional<std::uint32_t> javaMajor;
};

InstallationFacts installation_facts(Installation const& installation);

// Sorted (stops first, then by title byte by byte) without repeats; empty when nothing was found.
std::vector<Problem> check_mods(std::span<ModInfo const> mods, InstallationFacts const& installation);

std::string mod_display_name(ModInfo const& mod);
// A readable name for a bare mod id ("sodium-extra" is "Sodium Extra").
std::string friendly_mod_name(std::string_view id);
// Requirement texts of one id in words ("0.130.0 or newer or older than 0.2"); "any version" for none.
std::string join_alternatives(std::span<std::string const> requirements);
// "A", "A and B", "A, B and 3 more".
std::string list_in_words(std::span<std::string const> names);

}
