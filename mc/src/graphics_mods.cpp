/*
 * Edits the options of graphics mods, writing a preset in or taking it out again: Sodium's JSON,
 * Iris's properties and a TOML file. Nearly all of it is text in, text out; only
 * rename_iris_shader_pack reads and writes a file itself, under the settings lock. The JSON is
 * parsed and dumped again when something changes, while the other two formats are edited line by
 * line, so that lines the preset does not own keep their words and order.
 */
#include "mc/graphics_mods.hpp"

#include "text/json.hpp"
#include "mc/pack.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>

namespace mc {

namespace {

OptionsError sodium_unreadable() { return { OptionsError::Kind::Unreadable, std::string(sodium_options_name) }; }

struct SodiumRow {
    char const* group;
    char const* member;
    nlohmann::json value;
};

std::vector<SodiumRow> const& sodium_rows()
{
    static std::vector<SodiumRow> const rows {
        { "quality", "hidden_fluid_culling", true },
        { "quality", "improved_fluid_shaping", false },
        { "quality", "use_closest_point_entity_sort", false },
        { "quality", "pixel_filtering_mode", "NEAREST" },
        { "performance", "chunk_builder_threads", 0 },
        { "performance", "chunk_build_defer_mode", "ALWAYS" },
        { "performance", "animate_only_visible_textures", true },
        { "performance", "use_entity_culling", true },
        { "performance", "use_fog_occlusion", true },
        { "performance", "use_block_face_culling", true },
        { "performance", "use_no_error_g_l_context", true },
        { "performance", "quad_splitting_mode", "SAFE" },
    };
    return rows;
}

std::string pretty_sodium(nlohmann::json const& root) { return text::dump_json(root, 2) + "\n"; }

constexpr std::string_view shaders_key = "enableShaders";
constexpr std::string_view shader_pack_key = "shaderPack";

std::optional<std::string_view> property_key(std::string_view content)
{
    auto line = parse_properties_line(content);
    if (!line)
        return std::nullopt;
    return line->key;
}

std::string property_of(std::string_view key, std::string_view value)
{
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

bool names_pack(SettingsLine const& line, std::string_view pack)
{
    auto property = parse_properties_line(line.content);
    return property && property->key == shader_pack_key && property->value == pack;
}

// The text of a TOML file as lines, and the one ending they are written back with.
struct TomlText {
    std::vector<std::string> lines;
    std::string_view ending;
    bool ends_with_line_feed = false;
};

TomlText toml_lines(std::string_view text)
{
    TomlText toml;
    // One CRLF anywhere makes the whole text CRLF when it is joined again, so a file with mixed
    // endings comes out with one kind.
    toml.ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    toml.ends_with_line_feed = text.ends_with('\n');
    std::size_t pos = 0;
    // "a\r\nb\n" gives the two lines a and b. The last line feed does not start an empty third
    // line; ends_with_line_feed remembers it for join_toml.
    while (pos < text.size()) {
        std::size_t feed = text.find('\n', pos);
        std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
        if (feed != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        toml.lines.emplace_back(line);
        if (feed == std::string_view::npos)
            break;
        pos = feed + 1;
    }
    return toml;
}

std::string join_toml(TomlText const& toml, bool final_ending)
{
    std::size_t size = 0;
    for (auto const& line : toml.lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size + 2);
    for (std::size_t i = 0; i < toml.lines.size(); ++i) {
        if (i > 0)
            text += toml.ending;
        text += toml.lines[i];
    }
    if (final_ending)
        text += toml.ending;
    return text;
}

std::string_view leading_white_space(std::string_view line)
{
    return line.substr(0, line.size() - text::trim_start(line).size());
}

// The '=' right after the key keeps longer keys from matching: looking for "transparency", the
// line "transparencyX = 1" leaves "X = 1", which does not start with '='.
bool is_setting_line(std::string_view line, std::string_view key)
{
    std::string_view rest = text::trim_start(line);
    if (!rest.starts_with(key))
        return false;
    return text::trim_start(rest.substr(key.size())).starts_with('=');
}

std::string toml_setting(std::string_view indent, std::string_view key, std::string_view value)
{
    std::string line(indent);
    line += key;
    line += " = ";
    line += value;
    return line;
}

// Values are raw TOML and go into the file as they stand, so strings carry their own quotes. The
// place in values is the number behind the Preset, which must stay within 0 to 2.
struct DhRow {
    std::string_view section;
    std::string_view key;
    std::array<std::string_view, 3> values; // by Preset
};

constexpr std::array<DhRow, 4> dh_rows { {
    { "client.advanced.graphics.quality", "lodChunkRenderDistanceRadius", { "64", "128", "256" } },
    { "client.advanced.graphics.quality", "horizontalQuality", { "\"LOW\"", "\"MEDIUM\"", "\"MEDIUM\"" } },
    { "client.advanced.graphics.quality", "transparency", { "\"DISABLED\"", "\"COMPLETE\"", "\"COMPLETE\"" } },
    { "client.advanced.graphics", "enableSsao", { "false", "true", "true" } },
} };

}

std::expected<nlohmann::json, OptionsError> parse_sodium_options(std::string_view text)
{
    auto root = text::parse_json(text::without_byte_order_marks(text));
    if (!root || !root->is_object())
        return std::unexpected(sodium_unreadable());
    return std::move(*root);
}

// Sets only the members that differ. When none do, the caller's text comes back, apart from byte
// order marks, so a file that already holds the preset is not laid out anew. Text that is not a
// JSON object is an error and is not replaced.
std::expected<std::string, OptionsError> write_sodium_preset(std::optional<std::string_view> current)
{
    nlohmann::json root = nlohmann::json::object();
    bool changed = !current;
    if (current) {
        auto parsed = parse_sodium_options(*current);
        if (!parsed)
            return std::unexpected(parsed.error());
        root = std::move(*parsed);
    }
    for (auto const& row : sodium_rows()) {
        auto& group = root[row.group];
        // root[...] adds a missing group as null. Null or any other value that is not an object is
        // replaced here, since the write by key below needs an object.
        if (!group.is_object()) {
            group = nlohmann::json::object();
            changed = true;
        }
        auto member = group.find(row.member);
        if (member == group.end() || *member != row.value) {
            group[row.member] = row.value;
            changed = true;
        }
    }
    if (!changed)
        return std::string(text::without_byte_order_marks(*current));
    return pretty_sodium(root);
}

std::expected<std::string, OptionsError> reset_sodium_preset(std::string_view current)
{
    auto root = parse_sodium_options(current);
    if (!root)
        return std::unexpected(root.error());
    // Whole groups go, including members the preset does not set. With neither group there, the
    // text keeps its layout.
    std::size_t removed = root->erase("quality") + root->erase("performance");
    if (removed == 0)
        return std::string(text::without_byte_order_marks(current));
    return pretty_sodium(*root);
}

// "shaderPack = a.zip" ends its key at the space; the rest, trimmed to "= a.zip", loses one
// separator and gives "a.zip". "shaderPack a.zip" gives the same, and a key alone gives an empty
// value. Both views point into the given line, which must outlive them.
std::optional<PropertyLine> parse_properties_line(std::string_view line)
{
    line = text::trim(line);
    if (line.empty() || line.front() == '!' || line.front() == '#')
        return std::nullopt;
    std::size_t pos = 0;
    while (pos < line.size()) {
        char c = line[pos];
        if (c == ':' || c == '=')
            break;
        auto decoded = text::decode_utf8(line.substr(pos));
        if (decoded && text::is_white_space(decoded->code_point))
            break;
        // A byte that does not decode as UTF-8 counts as part of the key and is stepped over
        // alone, so the loop always moves on.
        pos += decoded ? decoded->length : 1;
    }
    std::string_view value = text::trim_start(line.substr(pos));
    if (value.starts_with('=') || value.starts_with(':'))
        value = text::trim_start(value.substr(1));
    return PropertyLine { line.substr(0, pos), value };
}

void set_property_line(SettingsLines& lines, std::string_view key, std::string line)
{
    set_keyed_line(lines, key, std::move(line), property_key);
}

std::string write_iris_preset(
    std::optional<std::string_view> current, Shaders shaders, std::optional<std::string_view> shader_pack)
{
    SettingsLines lines = current ? split_settings_lines(*current) : SettingsLines {};
    set_property_line(lines, shaders_key, property_of(shaders_key, shaders == Shaders::On ? "true" : "false"));
    if (shader_pack && is_pack_file_name(*shader_pack)) {
        // A pack already chosen in the file is kept; the given one is filled in only when no
        // shaderPack line has a value. "shaderPack=" counts as no choice.
        bool chosen = std::any_of(lines.lines.begin(), lines.lines.end(), [](SettingsLine const& line) {
            auto property = parse_properties_line(line.content);
            return property && property->key == shader_pack_key && !property->value.empty();
        });
        if (!chosen)
            set_property_line(lines, shader_pack_key, property_of(shader_pack_key, *shader_pack));
    }
    return tidy_join(lines);
}

// Takes out the enableShaders lines, but a shaderPack line only if it names the given pack, so
// another pack the user chose stays. A name that is not a pack file name is treated as none given.
std::string reset_iris_preset(std::string_view current, std::optional<std::string_view> shader_pack)
{
    if (shader_pack && !is_pack_file_name(*shader_pack))
        shader_pack.reset();
    SettingsLines lines = split_settings_lines(current);
    auto& all = lines.lines;
    all.erase(std::remove_if(all.begin(), all.end(),
                  [&](SettingsLine const& line) {
                      return property_key(line.content) == shaders_key || (shader_pack && names_pack(line, *shader_pack));
                  }),
        all.end());
    return plain_join(lines);
}

// Without a new name, or with one that is not a pack file name, the lines that name the old pack
// are removed instead of changed.
void rename_iris_shader_pack(os::Path const& folder, std::string_view old_name, std::optional<std::string_view> new_name)
{
    // Held from the read to the write, so that other holders of this lock cannot change the file
    // in between.
    auto lock = lock_settings_files();
    os::Path const path = game_path(folder, iris_properties_name);
    SettingsRead read = read_settings_file(path, iris_properties_name);
    if (read.kind != SettingsRead::Kind::Text)
        return;
    if (new_name && !is_pack_file_name(*new_name))
        new_name.reset();

    SettingsLines lines = split_settings_lines(read.value);
    auto& all = lines.lines;
    if (new_name) {
        for (auto& line : all)
            if (names_pack(line, old_name))
                line.content = property_of(shader_pack_key, *new_name);
    } else {
        all.erase(std::remove_if(all.begin(), all.end(), [&](SettingsLine const& line) { return names_pack(line, old_name); }),
            all.end());
    }
    std::string changed = plain_join(lines);
    if (changed != read.value)
        (void)write_settings_file(path, iris_properties_name, read.value, changed);
}

std::optional<TomlSection> find_toml_section(std::vector<std::string> const& lines, std::string_view section)
{
    std::size_t header = 0;
    for (; header < lines.size(); ++header) {
        std::string_view line = text::trim(lines[header]);
        if (line.size() == section.size() + 2 && line.front() == '[' && line.back() == ']'
            && line.substr(1, section.size()) == section)
            break;
    }
    if (header == lines.size())
        return std::nullopt;
    std::size_t end = header + 1;
    while (end < lines.size() && !text::trim_start(lines[end]).starts_with('['))
        ++end;
    return TomlSection { header, end };
}

// Changes the first line that sets the key, or adds one to the section, or adds the section itself
// at the end of the text. Other lines keep their order and words.
std::string set_toml_value(std::string_view text, std::string_view section, std::string_view key, std::string_view value)
{
    TomlText toml = toml_lines(text);
    auto& lines = toml.lines;
    if (auto found = find_toml_section(lines, section)) {
        auto first = lines.begin() + static_cast<std::ptrdiff_t>(found->header + 1);
        auto end = lines.begin() + static_cast<std::ptrdiff_t>(found->end);
        auto setting = std::find_if(first, end, [&](std::string const& line) { return is_setting_line(line, key); });
        if (setting != end) {
            *setting = toml_setting(leading_white_space(*setting), key, value);
        } else {
            // After the section's last setting, so that its trailing comments and blank lines stay below.
            std::size_t after = found->end;
            // For the lines [s], a = 1, a blank, # note, [t], end is 4 and after steps back to 2,
            // so the new line lands right below a = 1. In a section without settings it stops just
            // under the header.
            while (after > found->header + 1) {
                std::string_view line = text::trim_start(lines[after - 1]);
                if (!line.empty() && !line.starts_with('#'))
                    break;
                --after;
            }
            std::string indent;
            if (after > found->header + 1)
                indent = leading_white_space(lines[after - 1]);
            else
                indent = std::string(leading_white_space(lines[found->header])) + "\t";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), toml_setting(indent, key, value));
        }
    } else {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(toml_setting("\t", key, value));
    }
    return join_toml(toml, text.empty() || toml.ends_with_line_feed);
}

std::string remove_toml_key(std::string_view text, std::string_view section, std::string_view key)
{
    TomlText toml = toml_lines(text);
    auto found = find_toml_section(toml.lines, section);
    if (!found)
        return std::string(text);
    auto first = toml.lines.begin() + static_cast<std::ptrdiff_t>(found->header + 1);
    auto end = toml.lines.begin() + static_cast<std::ptrdiff_t>(found->end);
    // Takes every line in the section that sets the key, where set_toml_value changes only the
    // first, so repeated keys go too.
    toml.lines.erase(std::remove_if(first, end, [&](std::string const& line) { return is_setting_line(line, key); }), end);
    return join_toml(toml, !text.empty() && toml.ends_with_line_feed);
}

// Each row works on the text the row before it returned, since an added line moves those below it
// and the section must be found anew.
std::string write_dh_preset(std::string_view current, Preset preset)
{
    std::string text(current);
    for (auto const& row : dh_rows)
        text = set_toml_value(text, row.section, row.key, row.values[static_cast<std::size_t>(preset)]);
    return text;
}

// Only the keys go; section headers stay even when nothing is left under them, including those
// write_dh_preset added.
std::string reset_dh_preset(std::string_view current)
{
    std::string text(current);
    for (auto const& row : dh_rows)
        text = remove_toml_key(text, row.section, row.key);
    return text;
}

}
