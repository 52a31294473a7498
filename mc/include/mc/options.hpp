#pragma once
// The game's own settings file, options.txt: the graphics presets and the few other lines the setup
// owns (key binds, GUI scale, the resource pack list). Every line the setup does not own stays as the
// game and the player wrote it.
#include "mc/settings_edits.hpp"
#include "mc/settings_lines.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mc {

// The order is the column of every per-preset table.
enum class Preset { Performance, Recommended, Quality };

// One options.txt line that the presets own, with its value in each preset.
struct PresetRow {
    std::string_view key;
    std::array<std::string_view, 3> values; // by Preset
};

// The rows in the order a preset writes them.
std::span<PresetRow const> preset_rows();

// "performance", "recommended", "quality": as the page sends it and as setup-state.json stores it.
std::string_view preset_name(Preset preset);
std::optional<Preset> preset_from_name(std::string_view name);

// Files of this data version or older still carry the old `graphicsMode` setting.
inline constexpr std::int32_t last_graphics_mode_version = 4650;
// A version line the setup writes never carries less than this.
inline constexpr std::int32_t lowest_written_version = 4651;

// The data version of a game version the setup knows; the newest one for any other.
std::int32_t data_version_of_game(std::string_view game_version);

// The number of the last "version" line, a negative one read as 0; nothing without a usable one.
std::optional<std::int32_t> options_data_version(SettingsLines const& lines);
// The value of the key's last line.
std::optional<std::string> option_value(std::string_view text, std::string_view key);

// The preset's lines and the frame cap, on the current text or a new file. Fails with TooOld for the
// options of game versions that stored key binds as numbers, which the game itself must convert first.
std::expected<std::string, OptionsError> write_options_preset(std::optional<std::string_view> current, Preset preset,
    std::int32_t data_version, std::uint32_t frame_cap);
// Takes the preset's lines out again and gives the game back its own "fancy" choice.
std::string reset_options_preset(std::string_view current);

using OptionPair = std::pair<std::string, std::string>;

// Sets each key to its value; nothing when the file has no version line (the game has not saved it yet).
std::optional<std::string> set_option_pairs(std::string_view current, std::span<OptionPair const> pairs);
// Writes the pairs into the installation's options.txt; an absent file stays absent.
EditOutcome write_option_pairs(os::Path const& folder, std::vector<OptionPair> pairs);
// guiScale 3 for a new file or one that leaves the scale to the game ("0"); nothing keeps the player's scale.
std::optional<OptionPair> gui_scale_pair(std::optional<std::string_view> current);
SettingsRead read_options_file(os::Path const& folder);
// The text of options.txt; nothing when it is absent or cannot be read.
std::optional<std::string> read_options_text(os::Path const& folder);

// The resourcePacks value: one JSON array of strings with nothing but JSON white space around it.
std::optional<std::vector<std::string>> parse_pack_list(std::string_view value);
// The compact form the game writes: ["a","b"].
std::string format_pack_list(std::span<std::string const> packs);
// The file names the resourcePacks line lists behind "file/"; empty whenever that cannot be read.
std::vector<std::string> options_file_packs(os::Path const& folder);
// Lists the pack file at the end of the resourcePacks line; true when options.txt was written.
bool add_resource_pack(os::Path const& folder, std::string_view file_name);
// Puts the new file name in place of the old one in the resourcePacks line, or drops the old one when
// there is no new name. Best effort: a failure leaves the file as it was.
void replace_resource_pack(os::Path const& folder, std::string_view old_name, std::optional<std::string_view> new_name);

// Stores the preset's name, or null, as the preset of setup-state.json; without a readable record, or
// when the write fails, the record stays as it was.
void record_preset(os::Path const& folder, std::optional<Preset> preset);

}
