/*
 * Tells which graphics preset the settings in a game folder amount to, and writes a preset into
 * those files or takes it out again. classify_current_preset matches options.txt against the
 * preset table, then lets the shader switch and the render radius settle or overrule the match.
 * apply_preset and reset_preset each build a list that pairs a file name with a function from its
 * current text to its new text, and apply_file_edits works through that list. In these functions
 * an empty current text stands for a file that does not exist.
 */
#include "mc/presets.hpp"

#include "mc/graphics_mods.hpp"
#include "mc/pack.hpp"
#include "mc/safe_write.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace mc {

namespace {

// The change operations follow one contract: a text out is the file's new content, nothing leaves it.
ChangeResult text_of(std::string text) { return std::optional<std::string>(std::move(text)); }

// A refusal stays an error, apart from the empty optional that the edits below return for a file
// they leave absent.
ChangeResult text_of(std::expected<std::string, OptionsError> text)
{
    if (!text)
        return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

// Any result but text gives nothing, so a caller cannot tell a missing file from one that could
// not be read.
std::optional<std::string> read_text(os::Path const& folder, std::string_view name)
{
    SettingsRead read = read_settings_file(game_path(folder, name), name);
    if (read.kind != SettingsRead::Kind::Text)
        return std::nullopt;
    return std::move(read.value);
}

// The whole text must be the number: "12x", " 12" and "+12" all give nothing. from_chars ignores
// the locale, so the decimal sign is a point on every system.
std::optional<double> decimal_number(std::string_view text)
{
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// The game writes some numbers with a fraction and some without, so 12.0 and 12 are the same setting.
bool values_match(std::string_view file_value, std::string_view wanted)
{
    file_value = text::trim(file_value);
    wanted = text::trim(wanted);
    if (file_value == wanted)
        return true;
    auto a = decimal_number(file_value);
    auto b = decimal_number(wanted);
    // Words such as "true" can match only as equal text above; here both sides must parse, so
    // "1.0" matches "1" but not "true".
    return a && b && *a == *b;
}

// Searches from the end, so the last line counts when a key stands in the file twice.
std::optional<std::string_view> last_value(SettingsLines const& lines, std::string_view key)
{
    for (auto line = lines.lines.rbegin(); line != lines.lines.rend(); ++line)
        if (option_line_key(line->content) == key)
            return option_line_value(line->content);
    return std::nullopt;
}

// A key that is missing fails the row; no default value is assumed for it.
bool row_passes(SettingsLines const& lines, std::string_view key, std::string_view wanted)
{
    auto value = last_value(lines, key);
    return value && values_match(*value, wanted);
}

// Old files were written before these settings existed, and vignette was never the preset's to judge.
bool row_judged(std::string_view key, bool old_file)
{
    if (key == "vignette")
        return false;
    return !(old_file && (key == "improvedTransparency" || key == "weatherRadius" || key == "cutoutLeaves"));
}

// Rows that are not judged count as passed; one judged row that differs fails the preset.
bool preset_passes(SettingsLines const& lines, Preset preset, bool old_file)
{
    // The enum value serves as the column number, so the order of Preset must stay that of the
    // values in each row.
    auto const column = static_cast<std::size_t>(preset);
    for (auto const& row : preset_rows())
        if (row_judged(row.key, old_file) && !row_passes(lines, row.key, row.values[column]))
            return false;
    // An old file must also have the right graphicsMode, where Recommended and Quality both want
    // 1.
    if (old_file)
        return row_passes(lines, "graphicsMode", preset == Preset::Performance ? "0" : "1");
    return true;
}

// A file that could not be read counts as shaders off. Key and value are compared as exact text.
bool shaders_on(std::optional<std::string> const& iris)
{
    if (!iris)
        return false;
    SettingsLines lines = split_settings_lines(*iris);
    return std::any_of(lines.lines.begin(), lines.lines.end(), [](SettingsLine const& line) {
        auto property = parse_properties_line(line.content);
        return property && property->key == "enableShaders" && property->value == "true";
    });
}

// Takes digits with at most one plus in front: "+64" gives 64, while "-64", "1_000", an empty text
// and 4294967296, which is past 32 bits, give nothing.
std::optional<std::uint32_t> unsigned_decimal(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// The render radius in the quality section; nothing when the file does not say it in a readable form.
std::optional<std::uint32_t> distant_horizons_radius(std::string_view toml)
{
    constexpr std::string_view key = "lodChunkRenderDistanceRadius";
    SettingsLines split = split_settings_lines(toml);
    std::vector<std::string> lines;
    lines.reserve(split.lines.size());
    // The texts are moved out, so `split` must not be read after this loop.
    for (auto& line : split.lines)
        lines.push_back(std::move(line.content));
    auto section = find_toml_section(lines, "client.advanced.graphics.quality");
    if (!section)
        return std::nullopt;
    // The search stays between the section's header and its end, so the same key in another
    // section is not taken.
    for (std::size_t i = section->header + 1; i < section->end; ++i) {
        std::string_view line = text::trim_start(lines[i]);
        if (!line.starts_with(key))
            continue;
        std::string_view rest = text::trim_start(line.substr(key.size()));
        // The key must be followed by an equals sign, which rules out a longer key that begins the
        // same way.
        if (!rest.starts_with('='))
            continue;
        std::string_view const whole = lines[i];
        // The first assignment decides, readable or not. A value with a remark behind it, such as
        // "128 # far", gives nothing.
        return unsigned_decimal(text::trim(whole.substr(whole.find('=') + 1)));
    }
    return std::nullopt;
}

}

// Gives nothing when options.txt has no readable text, when no preset fits it, or when the other
// two files contradict the match.
std::optional<Preset> classify_current_preset(os::Path const& folder)
{
    auto options = read_text(folder, "options.txt");
    if (!options)
        return std::nullopt;
    auto const iris = read_text(folder, iris_properties_name);
    auto const distant_horizons = read_text(folder, distant_horizons_name);

    SettingsLines lines = split_settings_lines(*options);
    auto version = options_data_version(lines);
    // A file without a version is judged as a new one, with the full set of rows.
    bool const old_file = version && *version < lowest_written_version;

    std::optional<Preset> candidate;
    // The first match wins. Between the last two it makes no difference which, since both lead to
    // the same branch below.
    for (Preset preset : { Preset::Performance, Preset::Recommended, Preset::Quality })
        if (preset_passes(lines, preset, old_file)) {
            candidate = preset;
            break;
        }
    if (!candidate)
        return std::nullopt;

    // Shaders decide between Recommended and Quality, whichever of them matched: options that fit
    // Quality with shaders off are reported as Recommended, with a radius of 128 expected.
    // Performance with shaders on is no preset.
    bool const shaders = shaders_on(iris);
    Preset found;
    std::uint32_t radius;
    if (*candidate == Preset::Performance) {
        if (shaders)
            return std::nullopt;
        found = Preset::Performance;
        radius = 64;
    } else {
        found = shaders ? Preset::Quality : Preset::Recommended;
        radius = shaders ? 256 : 128;
    }
    // Only a radius that can be read and differs refuses the match: Recommended with 256 gives
    // nothing, while a missing file or an unreadable value changes nothing.
    if (distant_horizons)
        if (auto set = distant_horizons_radius(*distant_horizons); set && *set != radius)
            return std::nullopt;
    return found;
}

EditOutcome apply_preset(os::Path const& folder, Preset preset, std::string_view game_version,
    std::optional<std::string_view> shader_pack, std::uint32_t frame_cap)
{
    std::int32_t const data_version = data_version_of_game(game_version);
    // Shaders go on for Quality alone, and then only when there is a pack to use.
    Shaders const shaders = preset == Preset::Quality && shader_pack ? Shaders::On : Shaders::Off;
    // Some of these functions hold references to the parameters and locals here, so the list must
    // not outlive this call.
    std::vector<SettingsEdit> edits {
        { "options.txt",
            [&](std::optional<std::string_view> current) {
                // An empty `current` is passed on too, so the writer settles what a missing file
                // will hold.
                return text_of(write_options_preset(current, preset, data_version, frame_cap));
            } },
        { std::string(sodium_options_name),
            [](std::optional<std::string_view> current) { return text_of(write_sodium_preset(current)); } },
        { std::string(iris_properties_name),
            [&](std::optional<std::string_view> current) {
                return text_of(write_iris_preset(current, shaders, shader_pack));
            } },
        // Only players who installed the mod have its file; the preset never creates it.
        { std::string(distant_horizons_name),
            [&](std::optional<std::string_view> current) -> ChangeResult {
                if (!current)
                    return std::nullopt;
                return text_of(write_dh_preset(*current, preset));
            } },
    };
    return apply_file_edits(folder, edits);
}

EditOutcome reset_preset(os::Path const& folder, std::optional<std::string_view> shader_pack)
{
    // A reset only ever takes lines out, so a file that does not exist stays that way.
    auto existing = [](auto reset) {
        // The reset function is copied in because this lambda outlives the call that makes it; a
        // reference to the parameter would dangle by the time the edit runs.
        return [reset](std::optional<std::string_view> current) -> ChangeResult {
            if (!current)
                return std::nullopt;
            return text_of(reset(*current));
        };
    };
    std::vector<SettingsEdit> edits {
        { "options.txt", existing([](std::string_view text) { return reset_options_preset(text); }) },
        { std::string(sodium_options_name), existing([](std::string_view text) { return reset_sodium_preset(text); }) },
        { std::string(iris_properties_name),
            existing([shader_pack](std::string_view text) { return reset_iris_preset(text, shader_pack); }) },
        { std::string(distant_horizons_name), existing([](std::string_view text) { return reset_dh_preset(text); }) },
    };
    return apply_file_edits(folder, edits);
}

}
