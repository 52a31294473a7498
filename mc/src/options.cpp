/*
 * Edits options.txt as a list of `key:value` lines: a text is split, lines are set or erased by
 * key, and the list is joined again. The functions that take a text work in memory alone, while
 * those that take a folder go to the disk. The version line steers the text edits: without a
 * usable one set_option_pairs gives up, and write_options_preset adds one unless old key binds
 * forbid it. The resource pack edits and record_preset hold the settings lock from their read to
 * their write, so that the new content rests on what was read under the same lock.
 */
#include "mc/options.hpp"

#include "text/json.hpp"
#include "mc/pack.hpp"
#include "mc/setup_state.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace mc {

namespace {

constexpr std::string_view options_name = "options.txt";
constexpr std::string_view pack_list_key = "resourcePacks";
constexpr std::string_view file_pack_prefix = "file/";

// Written in this order, one line each.
constexpr std::array<PresetRow, 22> preset_table { {
    { "renderDistance", { "8", "12", "12" } },
    { "simulationDistance", { "6", "12", "12" } },
    { "enableVsync", { "false", "false", "false" } },
    { "graphicsPreset", { "\"custom\"", "\"custom\"", "\"custom\"" } },
    { "ao", { "true", "true", "true" } },
    { "particles", { "1", "1", "1" } },
    { "renderClouds", { "\"false\"", "\"false\"", "\"false\"" } },
    { "cloudRange", { "32", "64", "64" } },
    { "entityShadows", { "false", "true", "true" } },
    { "entityDistanceScaling", { "0.75", "1.0", "1.0" } },
    { "biomeBlendRadius", { "1", "2", "2" } },
    { "mipmapLevels", { "2", "4", "4" } },
    { "textureFiltering", { "0", "0", "0" } },
    { "maxAnisotropyBit", { "2", "2", "2" } },
    { "cutoutLeaves", { "false", "true", "true" } },
    { "improvedTransparency", { "false", "false", "false" } },
    { "weatherRadius", { "5", "10", "10" } },
    { "vignette", { "false", "false", "false" } },
    { "chunkSectionFadeInTime", { "0.0", "0.0", "0.0" } },
    { "gamma", { "1.0", "1.0", "1.0" } },
    { "inactivityFpsLimit", { "\"afk\"", "\"afk\"", "\"afk\"" } },
    { "prioritizeChunkUpdates", { "0", "0", "0" } },
} };

// Also a row of preset_table. It has its own name because reset_options_preset rewrites the first
// such line where it erases the other preset lines.
constexpr std::string_view graphics_preset_key = "graphicsPreset";
// Kept out of preset_table because it is written only into a text whose version is at most
// last_graphics_mode_version.
constexpr std::string_view graphics_mode_key = "graphicsMode";
// Kept out of preset_table because its value comes from the caller's frame cap and not from the
// preset alone.
constexpr std::string_view max_fps_key = "maxFps";

struct KnownGame {
    std::string_view game;
    std::int32_t data_version;
};

// Looked up by the exact version string, so "26.1" and "26.1.2" need a row each.
constexpr std::array<KnownGame, 5> known_games { {
    { "26.3", 5023 },
    { "26.2", 4903 },
    { "26.1.2", 4790 },
    { "26.1", 4786 },
    { "1.21.11", 4671 },
} };
// Repeats the number of the "26.3" row. It is the answer for a version the table lacks, so it has
// to be raised together with a newer row.
constexpr std::int32_t newest_data_version = 5023;

// The enumerator's number is the index into PresetRow::values, so the enumerators and the three
// values of each row must stay in the same order.
std::size_t column(Preset preset) { return static_cast<std::size_t>(preset); }

}

std::span<PresetRow const> preset_rows() { return preset_table; }

namespace {

std::string line_of(std::string_view key, std::string_view value)
{
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line += key;
    line += ':';
    line += value;
    return line;
}

// A line without a key gives an empty optional, which equals no string. Callers dereference
// option_line_value right after a match, relying on every line with a key having a value too.
bool has_key(SettingsLine const& line, std::string_view key) { return option_line_key(line.content) == key; }

bool is_preset_key(std::string_view key)
{
    return std::any_of(preset_table.begin(), preset_table.end(), [&](PresetRow const& row) { return row.key == key; });
}

// Very old game versions stored key binds as numbers ("key_key.attack:-100"); the game converts them
// itself when it next saves, and writing modern lines beside them would confuse that conversion.
bool has_old_key_binds(SettingsLines const& lines)
{
    return std::any_of(lines.lines.begin(), lines.lines.end(), [](SettingsLine const& line) {
        if (line.content.size() < 4 || !line.content.starts_with("key_"))
            return false;
        // A modern bind reads `key_key.attack:key.mouse.left`. One line whose value does not begin
        // with `key.` is enough to mark the whole text as old.
        auto value = option_line_value(line.content);
        return !value || !value->starts_with("key.");
    });
}

// Keeps the cap between 10 and the preset's ceiling. A cap of 144 becomes 60 for Performance and
// stays 144 for the others; a cap of 0 becomes 10.
std::uint32_t limited_frame_cap(Preset preset, std::uint32_t frame_cap)
{
    std::uint32_t const most = preset == Preset::Performance ? 60 : 260;
    return std::clamp<std::uint32_t>(frame_cap, 10, most);
}

// Accepts an optional sign followed by digits and nothing else, within the range of a 32-bit
// number. "+4903" gives 4903, "49a" gives nothing, and a valid negative number such as "-5" gives
// 0, so it counts as a very old version and not as a missing one.
std::optional<std::int32_t> parse_version_number(std::string_view value)
{
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty())
        return std::nullopt;
    // The negative side reaches one further, as it does in a 32-bit integer.
    std::int64_t const most = negative ? 2'147'483'648LL : 2'147'483'647LL;
    std::int64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
        // Checked after each digit, so the 64-bit number stops growing long before it could
        // overflow, however long the text is.
        if (number > most)
            return std::nullopt;
    }
    return negative ? 0 : static_cast<std::int32_t>(number);
}

// The list of the first resourcePacks line; nothing without such a line or when it cannot be parsed.
std::optional<std::vector<std::string>> first_pack_list(SettingsLines const& lines)
{
    // The first line counts here, whereas option_value and options_data_version search from the
    // end.
    auto line = std::find_if(
        lines.lines.begin(), lines.lines.end(), [](SettingsLine const& l) { return has_key(l, pack_list_key); });
    if (line == lines.lines.end())
        return std::nullopt;
    return parse_pack_list(*option_line_value(line->content));
}

void set_pack_list(SettingsLines& lines, std::span<std::string const> packs)
{
    set_option_line(lines, pack_list_key, line_of(pack_list_key, format_pack_list(packs)));
}

}

// preset_from_name compares with these same strings, so a renamed preset is recognised under its
// new name only. The return after the switch serves a value outside the three enumerators.
std::string_view preset_name(Preset preset)
{
    switch (preset) {
    case Preset::Performance:
        return "performance";
    case Preset::Recommended:
        return "recommended";
    case Preset::Quality:
        return "quality";
    }
    return "recommended";
}

// The comparison is exact: "quality" is found, "Quality" is not.
std::optional<Preset> preset_from_name(std::string_view name)
{
    for (Preset preset : { Preset::Performance, Preset::Recommended, Preset::Quality })
        if (preset_name(preset) == name)
            return preset;
    return std::nullopt;
}

// A version in no row, such as "26.1.1", is treated like the newest known game and gets 5023.
std::int32_t data_version_of_game(std::string_view game_version)
{
    for (auto const& known : known_games)
        if (known.game == game_version)
            return known.data_version;
    return newest_data_version;
}

// The last version line decides. If its value is no number the answer is empty, even when an
// earlier line holds a good one, so callers see a missing and an unreadable version alike.
std::optional<std::int32_t> options_data_version(SettingsLines const& lines)
{
    for (auto line = lines.lines.rbegin(); line != lines.lines.rend(); ++line) {
        if (has_key(*line, "version"))
            return parse_version_number(*option_line_value(line->content));
    }
    return std::nullopt;
}

std::optional<std::string> option_value(std::string_view text, std::string_view key)
{
    SettingsLines lines = split_settings_lines(text);
    for (auto line = lines.lines.rbegin(); line != lines.lines.rend(); ++line) {
        // Copied into a string because the split lines, which the value points into, end with this
        // function.
        if (has_key(*line, key))
            return std::string(*option_line_value(line->content));
    }
    return std::nullopt;
}

// Without a current text the preset is laid into an empty list, which then gets a version line of
// its own. A version that is already there and readable is kept; data_version is used only when
// one has to be written.
std::expected<std::string, OptionsError> write_options_preset(std::optional<std::string_view> current, Preset preset,
    std::int32_t data_version, std::uint32_t frame_cap)
{
    // A caller's lower number is raised, so a version line written here is never below
    // lowest_written_version.
    std::int32_t const new_version = std::max(data_version, lowest_written_version);
    SettingsLines lines = current ? split_settings_lines(*current) : SettingsLines {};

    if (auto version = options_data_version(lines)) {
        if (*version <= last_graphics_mode_version)
            set_option_line(lines, graphics_mode_key, line_of(graphics_mode_key, preset == Preset::Performance ? "0" : "1"));
    } else {
        // Stops before the version line is added, as that line would present old numeric binds as
        // belonging to a modern file.
        if (has_old_key_binds(lines))
            return std::unexpected(OptionsError { OptionsError::Kind::TooOld, {} });
        auto& all = lines.lines;
        // An unreadable version line also leads here. It is erased first, so that the new line is
        // the only one.
        all.erase(std::remove_if(all.begin(), all.end(), [](SettingsLine const& l) { return has_key(l, "version"); }),
            all.end());
        all.insert(all.begin(), { line_of("version", std::to_string(new_version)), lines.default_end });
    }

    for (auto const& row : preset_table)
        set_option_line(lines, row.key, line_of(row.key, row.values[column(preset)]));
    set_option_line(lines, max_fps_key, line_of(max_fps_key, std::to_string(limited_frame_cap(preset, frame_cap))));
    return tidy_join(lines);
}

// Takes the preset's lines out again. A text of a recent or unknown version keeps its first
// graphicsPreset line, now with the value "fancy", and loses any further ones; a text older than
// lowest_written_version loses them all, and its graphicsMode line as well.
std::string reset_options_preset(std::string_view current)
{
    SettingsLines lines = split_settings_lines(current);
    auto version = options_data_version(lines);
    // A text without a readable version is not taken for old, so its graphicsMode line stays.
    bool const old = version && *version < lowest_written_version;

    bool preset_seen = false;
    auto& all = lines.lines;
    auto removed = [&](SettingsLine& line) {
        auto key = option_line_key(line.content);
        // Lines without a key are kept as they are.
        if (!key)
            return false;
        if (*key == graphics_preset_key) {
            if (old || preset_seen)
                return true;
            preset_seen = true;
            line.content = line_of(graphics_preset_key, "\"fancy\"");
            return false;
        }
        return *key == max_fps_key || is_preset_key(*key) || (old && *key == graphics_mode_key);
    };
    all.erase(std::remove_if(all.begin(), all.end(), removed), all.end());
    return plain_join(lines);
}

// Gives nothing when the text has no usable version line, which write_option_pairs turns into a
// message for the player.
std::optional<std::string> set_option_pairs(std::string_view current, std::span<OptionPair const> pairs)
{
    SettingsLines lines = split_settings_lines(current);
    if (!options_data_version(lines))
        return std::nullopt;
    for (auto const& [key, value] : pairs)
        set_option_line(lines, key, line_of(key, value));
    return tidy_join(lines);
}

EditOutcome write_option_pairs(os::Path const& folder, std::vector<OptionPair> pairs)
{
    // The edit returns nothing both for an absent file and for a text without a version. This
    // flag, set from inside the edit, tells the two apart afterwards.
    bool no_version_line = false;
    SettingsEdit edit { std::string(options_name), [&](std::optional<std::string_view> current) -> ChangeResult {
                           if (!current)
                               return std::nullopt;
                           auto text = set_option_pairs(*current, pairs);
                           no_version_line = !text;
                           return text;
                       } };
    EditOutcome outcome = apply_file_edits(folder, { std::move(edit) });
    // Reported only when there was something to write and the edit neither changed the file nor
    // left a reason of its own. An absent file adds no message here.
    if (outcome.changed.empty() && outcome.left.empty() && !pairs.empty() && no_version_line) {
        outcome.left.push_back({ std::string(options_name),
            "it has no version line yet, so the key binds were not written. Start the game once, close it, then try "
            "again" });
    }
    return outcome;
}

// Proposes a scale of 3 when the text is absent, has no guiScale line or holds 0, the game's
// automatic scale. Any other value, such as 2, is the player's choice and gives no pair.
std::optional<OptionPair> gui_scale_pair(std::optional<std::string_view> current)
{
    if (current) {
        auto value = option_value(*current, "guiScale");
        if (value && text::trim(*value) != "0")
            return std::nullopt;
    }
    return OptionPair { "guiScale", "3" };
}

SettingsRead read_options_file(os::Path const& folder)
{
    return read_settings_file(game_path(folder, options_name), options_name);
}

// Folds absent, unusable and failed reads into one empty answer. A caller that must tell them
// apart uses read_options_file, as take_key_layout does.
std::optional<std::string> read_options_text(os::Path const& folder)
{
    SettingsRead read = read_options_file(folder);
    if (read.kind != SettingsRead::Kind::Text)
        return std::nullopt;
    return std::move(read.value);
}

std::optional<std::vector<std::string>> parse_pack_list(std::string_view value)
{
    // The JSON reader passes over a byte order mark, which is not JSON white space.
    if (value.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    auto parsed = text::parse_json(value);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<std::string> packs;
    packs.reserve(parsed->size());
    for (auto& entry : *parsed) {
        // One entry that is not a string refuses the whole list. Skipping it would lose that entry
        // when the list is written back.
        if (!entry.is_string())
            return std::nullopt;
        packs.push_back(std::move(entry.get_ref<std::string&>()));
    }
    return packs;
}

// Builds a JSON array without spaces, for example ["vanilla","file/A.zip"], and [] for no packs.
// Each name goes through the JSON writer, so a quotation mark in it cannot end the string early.
std::string format_pack_list(std::span<std::string const> packs)
{
    std::string text = "[";
    for (std::size_t i = 0; i < packs.size(); ++i) {
        if (i > 0)
            text += ',';
        text += text::dump_json(nlohmann::json(packs[i]));
    }
    text += ']';
    return text;
}

// Of ["vanilla","file/A.zip"] only "A.zip" is returned. A file that cannot be read or a list that
// cannot be parsed gives the same empty result as a list without file packs.
std::vector<std::string> options_file_packs(os::Path const& folder)
{
    std::vector<std::string> files;
    auto text = read_options_text(folder);
    if (!text)
        return files;
    auto packs = first_pack_list(split_settings_lines(*text));
    if (!packs)
        return files;
    for (auto const& pack : *packs)
        if (pack.starts_with(file_pack_prefix))
            files.push_back(pack.substr(file_pack_prefix.size()));
    return files;
}

// Returns true only when the entry was added and the file written. A pack already listed gives
// false, and so does a text without a usable resourcePacks line, which is not created here.
bool add_resource_pack(os::Path const& folder, std::string_view file_name)
{
    if (!is_pack_file_name(file_name))
        return false;
    auto lock = lock_settings_files();
    auto text = read_options_text(folder);
    if (!text)
        return false;
    SettingsLines lines = split_settings_lines(*text);
    auto packs = first_pack_list(lines);
    if (!packs)
        return false;
    std::string entry = std::string(file_pack_prefix) + std::string(file_name);
    if (std::find(packs->begin(), packs->end(), entry) != packs->end())
        return false;
    packs->push_back(std::move(entry));
    set_pack_list(lines, *packs);
    auto written = write_settings_file(game_path(folder, options_name), options_name, *text, plain_join(lines));
    return written.has_value();
}

// Renames the entry of old_name in its place, or drops it when there is no new name.
void replace_resource_pack(os::Path const& folder, std::string_view old_name, std::optional<std::string_view> new_name)
{
    // A new name that is not usable turns the renaming into a removal, so the list does not go on
    // naming the old file.
    if (new_name && !is_pack_file_name(*new_name))
        new_name.reset();
    auto lock = lock_settings_files();
    auto text = read_options_text(folder);
    if (!text)
        return;
    SettingsLines lines = split_settings_lines(*text);
    auto packs = first_pack_list(lines);
    std::string const old_entry = std::string(file_pack_prefix) + std::string(old_name);
    if (!packs || std::find(packs->begin(), packs->end(), old_entry) == packs->end())
        return;

    std::vector<std::string> renewed;
    renewed.reserve(packs->size());
    // Hashed, so that a list of many thousand entries is still gone through once.
    std::unordered_set<std::string> listed;
    for (auto& pack : *packs) {
        if (pack == old_entry) {
            if (!new_name)
                continue;
            pack = std::string(file_pack_prefix) + std::string(*new_name);
        }
        // The first appearance wins. With A renamed to B, the list A, C, B becomes B, C. The set
        // keeps its own copy, so the string can be moved afterwards.
        if (listed.insert(pack).second)
            renewed.push_back(std::move(pack));
    }
    set_pack_list(lines, renewed);
    std::string changed = plain_join(lines);
    // The text can come out the same, for instance when both names are equal, and then nothing is
    // written.
    if (changed != *text)
        (void)write_settings_file(game_path(folder, options_name), options_name, *text, changed);
}

// Without a preset the recorded name is cleared. A state that cannot be read is left alone, since
// writing a fresh one would lose its other fields.
void record_preset(os::Path const& folder, std::optional<Preset> preset)
{
    auto lock = lock_settings_files();
    auto state = read_setup_state(folder);
    if (!state)
        return;
    state->preset = preset ? std::optional<std::string>(preset_name(*preset)) : std::nullopt;
    // The record is a convenience for later runs; a failure to write it must not fail the preset.
    (void)write_setup_state(folder, *state);
}

}
