#pragma once
// The one reader of JSON that comes from outside the program: it never throws, refuses documents nested
// deeper than 128 levels and numbers too large for a double as not JSON, and can refuse duplicate keys.
// Read the bytes with a size limit first (mc's read_file_limited), so the size is checked before anything
// is parsed.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace text {

inline constexpr std::size_t json_max_depth = 128;

enum class JsonProblem {
    NotJson,      // syntax, bad UTF-8, trailing bytes, too deep, a number that overflows a double
    DuplicateKey, // an object names one key twice, where the caller refuses that
};

enum class DuplicateKeys { Allowed, Refused };

// Objects with keys in ascending byte order (nlohmann::json) or in the order of the text (ordered_json).
// With duplicates allowed the last value of a key wins.
template<class Json>
std::expected<Json, JsonProblem> parse_json_as(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Allowed);

inline std::expected<nlohmann::json, JsonProblem> parse_json(std::string_view text,
    DuplicateKeys duplicates = DuplicateKeys::Allowed)
{
    return parse_json_as<nlohmann::json>(text, duplicates);
}

inline std::expected<nlohmann::ordered_json, JsonProblem> parse_ordered_json(std::string_view text,
    DuplicateKeys duplicates = DuplicateKeys::Allowed)
{
    return parse_json_as<nlohmann::ordered_json>(text, duplicates);
}

// How record readers name a value's type in their error texts: "a string", "a sequence", "a map"...
std::string_view json_type_words(nlohmann::json::value_t type);
// "invalid type: <the value's type>, expected <expected> for `<field>` in struct <record>"
std::string wrong_type_text(nlohmann::json::value_t type, std::string_view expected, std::string_view field,
    std::string_view record);
// "invalid type: <the value's type>, expected struct <record>", for a record that is not an object at all
std::string not_a_record_text(nlohmann::json::value_t type, std::string_view record);

// Compact (indent < 0) or pretty text; invalid UTF-8 in strings is written as U+FFFD, never thrown.
template<class Json>
std::string dump_json(Json const& value, int indent = -1)
{
    return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}
