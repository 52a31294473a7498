#pragma once
// Telling X-ray resource packs apart: packs that make the ordinary underground blocks see-through so
// that ores show through walls. Each pack is judged by how its base blocks and ores would look, and by
// whether its name or description calls it an x-ray pack; the inspection only ever reads the pack.
#include "mc/xray_pack.hpp"
#include "os/files.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mc {

inline constexpr double see_through_opacity = 0.6; // a base block below this is see-through
inline constexpr double visible_ore = 0.5;         // an ore at or above this is visible
inline constexpr std::uint32_t flagged_score = 3;

// What the inspection gives for a pack judged an X-ray pack.
struct XrayVerdict {
    bool named = false;                   // the file name or the description names x-ray
    std::vector<std::string> see_through; // base blocks found see-through, in table order
    std::uint64_t ores = 0;               // ores found visible
    std::uint32_t score = 0;              // 3 to 6

    bool operator==(XrayVerdict const&) const = default;
};

// Judges one entry of a resource pack folder: a pack folder, or a file whose name ends in ".zip".
// `name` is the entry's file name as text. Nothing when the entry is not a pack that can be judged or
// when it is not an X-ray pack.
std::optional<XrayVerdict> inspect_resource_pack(os::Path const& path, std::string_view name);

// The two steps of the inspection, for callers that want to look at the pack reader afterwards:
// the entry opened as a pack source, and the verdict of a pack whose "pack.mcmeta" has been read.
std::unique_ptr<PackSource> open_pack_source(os::Path const& path, std::string_view name);
struct PackJudgement {
    std::optional<XrayVerdict> verdict;
    PackReader reader; // as the inspection left it: budgets spent, caches filled
};
// Nothing when the source has no usable "pack.mcmeta".
std::optional<PackJudgement> judge_pack(std::unique_ptr<PackSource> source, std::string_view name);

// True when the text calls something x-ray ("XRay", "x-ray pack"), but not when it denies it
// ("Anti-XRay", "Xray-Free") or the letters are part of another word ("Boxray").
bool mentions_xray(std::string_view text);

// The plain text of a chat text component (a text, an array of components, or an object).
std::string text_component_plain(nlohmann::json const& value);

// "<stem> (<n>)<extension>" in the folder, when nothing has that name yet.
std::optional<os::Path> moved_pack_name(os::Path const& folder, std::string_view stem, std::string_view extension,
    std::uint32_t n);

}
