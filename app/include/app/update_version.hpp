#pragma once
// Release versions as the update feed and the signatures name them: major.minor.patch, an optional
// pre-release after "-" and optional build metadata after "+".
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ReleaseVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;   // identifiers after "-"; none for a release
    std::vector<std::string> build; // identifiers after "+"

    bool operator==(ReleaseVersion const&) const = default;
};

// The text without its leading "v" characters ("vv1.2.0" reads as "1.2.0").
std::string_view without_leading_v(std::string_view text);

// A strict reading: numbers without leading zeros that fit 64 bits, identifiers of ASCII letters, digits
// and "-", none empty.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Major, minor and patch as numbers; a pre-release below the same version without one; pre-release
// identifiers field by field, numbers as numbers and below text; build metadata decides last.
std::strong_ordering compare_versions(ReleaseVersion const& a, ReleaseVersion const& b);

std::string version_text(ReleaseVersion const& version);

}
