#pragma once
// The configuration files of the three graphics mods that a preset also sets: config/sodium-options.json
// (JSON), config/iris.properties (a properties text, which also names the shader pack in use) and
// config/DistantHorizons.toml (TOML, edited line by line). Each editor changes only the settings the
// preset owns and keeps the player's others.
#include "mc/options.hpp"
#include "mc/settings_edits.hpp"
#include "mc/settings_lines.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mc {

inline constexpr std::string_view sodium_options_name = "config/sodium-options.json";
inline constexpr std::string_view iris_properties_name = "config/iris.properties";
inline constexpr std::string_view distant_horizons_name = "config/DistantHorizons.toml";

// The root object of the file; Unreadable with the file's name for anything else.
std::expected<nlohmann::json, OptionsError> parse_sodium_options(std::string_view text);
// Every preset sets the same values here. A file that holds them all already comes back as it was.
std::expected<std::string, OptionsError> write_sodium_preset(std::optional<std::string_view> current);
// Takes out the whole `quality` and `performance` groups.
std::expected<std::string, OptionsError> reset_sodium_preset(std::string_view current);

struct PropertyLine {
    std::string_view key;
    std::string_view value;
};

// Nothing for a blank line or a comment. No escapes are interpreted.
std::optional<PropertyLine> parse_properties_line(std::string_view line);
void set_property_line(SettingsLines& lines, std::string_view key, std::string line);

enum class Shaders { Off, On };

// Sets enableShaders, and names the shader pack only where the player has not chosen one.
std::string write_iris_preset(
    std::optional<std::string_view> current, Shaders shaders, std::optional<std::string_view> shader_pack);
// Takes out enableShaders, and a shaderPack line only when it names the given pack.
std::string reset_iris_preset(std::string_view current, std::optional<std::string_view> shader_pack);
// Follows a rename of the pack's shader pack file, or drops the line when there is no new name.
// Best effort: a failure leaves the file as it was.
void rename_iris_shader_pack(
    os::Path const& folder, std::string_view old_name, std::optional<std::string_view> new_name);

struct TomlSection {
    std::size_t header; // the index of the header line
    std::size_t end;    // the index after the section's last line
};

// A header line is exactly "[name]" once trimmed; the section runs to the next line that starts with
// "[" (a subsection's header included).
std::optional<TomlSection> find_toml_section(std::vector<std::string> const& lines, std::string_view section);
std::string set_toml_value(std::string_view text, std::string_view section, std::string_view key, std::string_view value);
std::string remove_toml_key(std::string_view text, std::string_view section, std::string_view key);
std::string write_dh_preset(std::string_view current, Preset preset);
std::string reset_dh_preset(std::string_view current);

}
