#pragma once
// Game, loader and mod versions, and the requirement texts that mods declare for them (">=0.16",
// "26.1.x", "^1.2.0 <2"). Reading is forgiving: what cannot be understood is reported as unknown, never
// as a failure, because the mods report must go on for a mod that writes its versions its own way.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

struct Version {
    std::vector<std::uint32_t> numbers;     // one or more, each of 1 to 9 decimal digits
    std::optional<std::string> pre_release; // after the first "-"; empty differs from none
};

// The text trimmed, without build information (from the first "+"), or nothing when it is not a version.
std::optional<Version> parse_version(std::string_view text);

// Missing numbers count as 0 (26.3 equals 26.3.0); then pre-releases by Semantic Versioning precedence,
// a version without one being greater than any pre-release of the same numbers.
std::strong_ordering compare_versions(Version const& a, Version const& b);

enum class RequirementMatch {
    Match,   // the version meets the requirement, or the requirement puts no limit
    NoMatch, // the version was understood and fails at least one limit
    Unknown, // the requirement or the version could not be understood
};

// Every white-space separated piece of the requirement is a limit that must hold.
RequirementMatch requirement_matches(std::string_view version, std::string_view requirement);

// One piece of a requirement in words for the player (">=1.21" is "1.21 or newer").
std::string describe_requirement(std::string_view piece);

// The words of each requirement text, its pieces joined with ", "; texts without words are left out.
std::vector<std::string> describe_requirements(std::span<std::string const> requirements);

}
