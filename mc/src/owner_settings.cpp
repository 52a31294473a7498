/*
 * Reads an owner's settings from JSON in three stages: the text is parsed with duplicate keys
 * refused, the fields are copied into OwnerSettings, and the result is held against fixed limits.
 * The first fault ends the read and comes back as a sentence beginning with "settings: ", so a
 * caller gets either complete, checked settings or one reason. Small readers for strings, lists,
 * pairs and records are combined to describe each structure. is_settings_path is part of the
 * limits and also serves on its own to judge a path before a file is written.
 */
#include "mc/owner_settings.hpp"

#include "text/json.hpp"
#include "text/unicode.hpp"

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>

namespace mc {

namespace {

// Text order, so that the first unknown or wrongly typed field named is the first one in the text.
using Json = nlohmann::ordered_json;
using Read = std::expected<void, std::string>;

// Counts game and mod binds together: 300 of one and 213 of the other make 513 and are refused.
constexpr std::size_t max_binds = 512;
constexpr std::size_t max_bind_name = 128;
// Includes the prefix, such as the 13 characters of "key.keyboard.".
constexpr std::size_t max_bind_key = 64;
constexpr std::size_t max_resource_packs = 64;
// Counted in bytes, so a name with many non-ASCII letters reaches it with fewer characters.
constexpr std::size_t max_resource_pack_name = 256;
// In bytes as well. It holds for the shader's settings and for each file by itself, not for their
// sum.
constexpr std::size_t max_text = 262144;
constexpr std::size_t max_files = 64;
constexpr std::size_t max_settings_path = 200;

// ----- the reader -----

std::unexpected<std::string> wrong_type(Json const& value, std::string_view expected, std::string_view field,
    std::string_view record)
{
    return std::unexpected(text::wrong_type_text(value.type(), expected, field, record));
}

// One permitted field of a record. `read` stores the value through references it has captured, so
// a Field must not outlive the call that builds it.
struct Field {
    std::string_view name;
    bool required;
    std::function<Read(Json const&)> read;
};

// A record written as a JSON object: fields are taken in the text's order, a stranger stops the read where
// it stands, and a required field that never came is named once all the others were read.
Read read_record(Json const& object, std::string_view record, std::initializer_list<Field> fields)
{
    // Holds the names found so far for the check on required fields. Repeated names need no care
    // here, because the parser has already refused them.
    std::set<std::string_view> seen;
    for (auto const& [key, value] : object.items()) {
        Field const* field = nullptr;
        for (auto const& f : fields)
            if (f.name == key)
                field = &f;
        // The message lists what would have been accepted, for example: unknown field `kee` in
        // struct Bind, expected one of `name`, `key`.
        if (!field) {
            std::string expected;
            for (auto const& f : fields)
                expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", f.name);
            return std::unexpected(
                fmt::format("unknown field `{}` in struct {}, expected one of {}", key, record, expected));
        }
        // The reader's message already names field and record, so it is passed on unchanged.
        if (auto read = field->read(value); !read)
            return read;
        seen.insert(field->name);
    }
    // Runs after the loop, so a wrong value in the text is reported before a missing field.
    for (auto const& f : fields)
        if (f.required && !seen.contains(f.name))
            return std::unexpected(fmt::format("missing field `{}` in struct {}", f.name, record));
    return {};
}

Read read_string(Json const& value, std::string& out, std::string_view field, std::string_view record)
{
    if (!value.is_string())
        return wrong_type(value, "a string", field, record);
    out = value.get<std::string>();
    return {};
}

// Reads each element with read_one and appends it to `out`. On a fault the elements read before it
// remain in `out`; read_owner_settings then throws the whole result away.
template<class T, class ReadOne>
Read read_list(Json const& value, std::vector<T>& out, std::string_view field, std::string_view record,
    ReadOne read_one)
{
    if (!value.is_array())
        return wrong_type(value, "a sequence", field, record);
    for (auto const& element : value) {
        T item {};
        if (auto read = read_one(element, item); !read)
            return read;
        out.push_back(std::move(item));
    }
    return {};
}

// Bind and SettingsFile: two text fields, as an object or as a two-element array in field order.
template<class T>
Read read_pair(Json const& value, T& out, std::string_view record, std::pair<std::string_view, std::string T::*> first,
    std::pair<std::string_view, std::string T::*> second)
{
    // ["key.jump","key.keyboard.v"] means the same as {"name":"key.jump","key":"key.keyboard.v"}.
    // The length is checked first, as the elements are then taken by index.
    if (value.is_array()) {
        if (value.size() != 2)
            return std::unexpected(fmt::format("invalid length {}, expected struct {} with 2 elements", value.size(), record));
        if (auto read = read_string(value[0], out.*first.second, first.first, record); !read)
            return read;
        return read_string(value[1], out.*second.second, second.first, record);
    }
    if (!value.is_object())
        return std::unexpected(text::not_a_record_text(value.type(), record));
    // The reader keeps its own copies of `f` and `record`, since the parameter `f` is gone by the
    // time read_record calls it. Only `out` is held by reference.
    auto text_field = [&](std::pair<std::string_view, std::string T::*> f) {
        return Field { f.first, true, [&out, f, record](Json const& v) { return read_string(v, out.*f.second, f.first, record); } };
    };
    return read_record(value, record, { text_field(first), text_field(second) });
}

Read read_bind(Json const& value, Bind& bind)
{
    return read_pair(value, bind, "Bind", { "name", &Bind::name }, { "key", &Bind::key });
}

Read read_settings_file(Json const& value, SettingsFile& file)
{
    return read_pair(value, file, "SettingsFile", { "path", &SettingsFile::path }, { "text", &SettingsFile::text });
}

constexpr std::string_view owner_record = "OwnerSettings";

// Both lists may be left out, so {} is valid and leaves them empty.
Read read_keys(Json const& value, Keys& keys)
{
    if (!value.is_object())
        return wrong_type(value, "struct Keys", "keys", owner_record);
    return read_record(value, "Keys",
        {
            { "game", false, [&](Json const& v) { return read_list(v, keys.game, "game", "Keys", read_bind); } },
            { "mods", false, [&](Json const& v) { return read_list(v, keys.mods, "mods", "Keys", read_bind); } },
        });
}

Read read_owner_fields(Json const& value, OwnerSettings& settings)
{
    if (!value.is_object())
        return std::unexpected(text::not_a_record_text(value.type(), owner_record));
    // Gives read_string the two-parameter form that read_list calls for each element.
    auto read_pack = [](Json const& v, std::string& out) { return read_string(v, out, "resourcePacks", owner_record); };
    return read_record(value, owner_record,
        {
            { "taken", false, [&](Json const& v) { return read_string(v, settings.taken, "taken", owner_record); } },
            { "keys", false, [&](Json const& v) { return read_keys(v, settings.keys); } },
            { "resourcePacks", false,
                [&](Json const& v) { return read_list(v, settings.resource_packs, "resourcePacks", owner_record, read_pack); } },
            { "shader", false,
                [&](Json const& v) -> Read {
                    // An explicit null means the same as a missing field: `shader` stays empty. An
                    // empty string, in contrast, is stored as settings without content.
                    if (v.is_null())
                        return {};
                    if (!v.is_string())
                        return wrong_type(v, "a string or null", "shader", owner_record);
                    settings.shader = v.get<std::string>();
                    return {};
                } },
            { "files", false,
                [&](Json const& v) { return read_list(v, settings.files, "files", owner_record, read_settings_file); } },
        });
}

// The one reader answers only what kind of fault stopped it. A second pass over a refused text, without
// building anything, finds the same first fault and says where it is, so the owner can mend the text.
class FaultFinder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Plain values cannot break a rule this class checks. Returning true lets the parser go on;
    // false ends the pass.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, string_t const&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t)
    {
        // Opens a fresh set of names, so the same name may appear in two different objects but not
        // twice in one. Objects and arrays count towards the same depth.
        m_keys.emplace_back(std::in_place);
        return m_keys.size() <= text::json_max_depth || stop("nested too deeply");
    }
    bool key(string_t& name)
    {
        // The insert fails when the name is already in the innermost open object. The parser
        // reports keys only inside objects, so the last entry holds a set here.
        return m_keys.back()->insert(name).second || stop(fmt::format("duplicate field `{}`", name));
    }
    bool end_object()
    {
        m_keys.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        // An array has no names, but its empty entry keeps the depth right and gives end_array
        // something to take off.
        m_keys.emplace_back(std::nullopt);
        return m_keys.size() <= text::json_max_depth || stop("nested too deeply");
    }
    bool end_array()
    {
        m_keys.pop_back();
        return true;
    }
    template<class Exception>
    bool parse_error(std::size_t, std::string const&, Exception const& ex)
    {
        // "[json.exception.parse_error.101] parse error at line 3, column 7: syntax error ...", or a number
        // too large for a double as "[json.exception.out_of_range.406] number overflow parsing '1e999'".
        std::string_view what = ex.what();
        if (auto tag_end = what.find("] "); what.starts_with("[json.exception.") && tag_end != std::string_view::npos)
            what.remove_prefix(tag_end + 2);
        return stop(std::string(what));
    }

    std::optional<std::string> const& fault() const { return m_fault; }

private:
    // Stores the fault and returns false, so that a handler can record a fault and end the pass in
    // one expression.
    bool stop(std::string text)
    {
        m_fault = std::move(text);
        return false;
    }

    // One entry for each object or array still open, the innermost last: a set of names for an
    // object, nothing for an array.
    std::vector<std::optional<std::set<std::string>>> m_keys;
    std::optional<std::string> m_fault;
};

// Called only for a text the parser has refused. If the second pass throws or finds no fault, the
// general sentence at the end is the answer.
std::string describe_refused_json(std::string_view text)
{
    try {
        FaultFinder finder;
        // The last argument asks for strict reading, so anything but white space after the JSON
        // value is a fault too.
        Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json, true);
        if (finder.fault())
            return *finder.fault();
    } catch (...) {
    }
    return "it is not JSON";
}

// ----- the limits -----

bool is_ascii_alnum(char c)
{
    // Compares the ranges directly and so does not depend on the locale; letters with accents are
    // refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An empty text passes, so callers that need content must check for it themselves.
bool only_chars(std::string_view text, std::string_view extra)
{
    for (char c : text)
        if (!is_ascii_alnum(c) && extra.find(c) == std::string_view::npos)
            return false;
    return true;
}

bool is_bind_name(std::string_view name)
{
    return !name.empty() && name.size() <= max_bind_name && only_chars(name, "-._");
}

// Takes keys such as "key.keyboard.left.shift". The hyphen, allowed in a bind's name, is not
// allowed here.
bool is_bind_key(std::string_view key)
{
    return (key.starts_with("key.keyboard.") || key.starts_with("key.mouse.")) && key.size() <= max_bind_key
        && only_chars(key, "_.");
}

// Spaces and letters of any script are fine. The name is decoded one code point at a time, so
// broken UTF-8 is found along with control characters such as line breaks.
bool is_resource_pack_name(std::string_view name)
{
    if (name.empty() || name.size() > max_resource_pack_name)
        return false;
    while (!name.empty()) {
        auto decoded = text::decode_utf8(name);
        if (!decoded)
            return false;
        if (text::is_control(decoded->code_point))
            return false;
        name.remove_prefix(decoded->length);
    }
    return true;
}

// Shader options and configuration files are written out as they are, so they must be plain text of a
// size a settings file may have.
bool is_plain_text(std::string_view text)
{
    // The zero byte is the only character refused; line breaks and tabs belong in a settings file.
    return text.size() <= max_text && text.find('\0') == std::string_view::npos;
}

// Returns the first limit that is broken, or nothing when all hold. The size of a list is checked
// before its entries, so an overlong list is refused without going through it.
std::optional<std::string> limit_failure(OwnerSettings const& settings)
{
    auto const& keys = settings.keys;
    if (keys.game.size() + keys.mods.size() > max_binds)
        return "settings: too many key binds";
    for (auto const* list : { &keys.game, &keys.mods })
        for (auto const& bind : *list)
            if (!is_bind_name(bind.name) || !is_bind_key(bind.key))
                return "settings: not a key bind: " + bind.name;
    if (settings.resource_packs.size() > max_resource_packs)
        return "settings: too many resource packs";
    for (auto const& pack : settings.resource_packs)
        if (!is_resource_pack_name(pack))
            return "settings: not a resource pack name: " + pack;
    if (settings.shader && !is_plain_text(*settings.shader))
        return "settings: the shader's settings are not plain text";
    if (settings.files.size() > max_files)
        return "settings: too many files";
    for (auto const& file : settings.files) {
        // The path is checked before the text, so the message about the text names only a path
        // that has passed.
        if (!is_settings_path(file.path))
            return "settings: not a place for settings: " + file.path;
        if (!is_plain_text(file.text))
            return "settings: " + file.path + " is too big or not text";
    }
    return std::nullopt;
}

// ----- settings paths -----

// Windows drops the spaces before the extension, so "con .json" is the console too.
bool is_device_stem(std::string_view part)
{
    // Only the part before the first dot counts: "Con .json" gives "con". Without a dot the whole
    // part is taken.
    auto stem = text::ascii_lower(text::trim_end(part.substr(0, part.find('.'))));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul")
        return true;
    // Matches "com1.json" and "lpt9", but not "com10.json", whose stem has five characters.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

}

std::expected<OwnerSettings, std::string> read_owner_settings(std::string_view text)
{
    auto json = text::parse_ordered_json(text, text::DuplicateKeys::Refused);
    // The parser's answer does not say where the fault is, so the text is gone through again to
    // describe it.
    if (!json)
        return std::unexpected("settings: " + describe_refused_json(text));
    OwnerSettings settings;
    if (auto read = read_owner_fields(*json, settings); !read)
        return std::unexpected("settings: " + read.error());
    // Checked only once all fields are read, so a fault in the structure is reported before a
    // broken limit.
    if (auto failure = limit_failure(settings))
        return std::unexpected(std::move(*failure));
    return settings;
}

// Accepts a relative path with forward slashes under one of two folders and with one of four
// endings, such as "config/a.json". Upper and lower case matter in both.
bool is_settings_path(std::string_view path)
{
    if (!path.starts_with("config/") && !path.starts_with("journeymap/config/"))
        return false;
    if (!path.ends_with(".json") && !path.ends_with(".toml") && !path.ends_with(".config")
        && !path.ends_with(".properties"))
        return false;
    if (path.size() > max_settings_path)
        return false;
    // Each part becomes a folder or file name on Windows too, so none may climb, hide a device or hold a
    // character that some file system would read otherwise.
    std::size_t start = 0;
    // The last part ends at the path's size and moves `start` one past it, which ends the loop.
    // "config/a.json" has 13 characters: the parts are 0 to 6 and 7 to 13, then `start` is 14.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        // An empty part comes from a doubled slash. Backslash and colon are not among the
        // permitted characters, so Windows separators and drive letters are refused too.
        if (part.empty() || part == "." || part == ".." || !only_chars(part, " -._~") || is_device_stem(part))
            return false;
        start = end + 1;
    }
    return true;
}

}
