/*
 * Turns JSON text into a value in one pass: the library's parser sends events to a checking
 * handler, which forwards them to the DOM builder or returns false to end the parse. The handler's
 * flags then tell a duplicate key from other refusals. It writes into a value it only refers to,
 * so that value must outlive it. The remaining functions put a value's type into words for error
 * texts.
 */
#include "text/json.hpp"

#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

namespace text {

namespace {

// Builds the value tree through nlohmann's own DOM builder and stops the parse at the first event that
// the rules refuse. The parser itself is not recursive, so stopping at the depth cap keeps a hostile
// document from ever growing a tree that would be copied or destroyed recursively.
template<class Json>
class CheckedSax {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    CheckedSax(Json& result, DuplicateKeys duplicates)
        : m_dom(result, false)
        , m_track_keys(duplicates == DuplicateKeys::Refused)
    {
    }

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(number_float_t value, string_t const& text)
    {
        // Ending the parse here raises no duplicate flag, so the caller gets NotJson.
        if (!std::isfinite(value))
            return false;
        return m_dom.number_float(value, text);
    }
    bool string(string_t& value) { return m_dom.string(value); }
    bool binary(binary_t& value) { return m_dom.binary(value); }

    bool start_object(std::size_t size)
    {
        if (!enter())
            return false;
        // m_keys mirrors the open containers, one entry each, so back() belongs to the innermost
        // one.
        if (m_track_keys)
            m_keys.emplace_back(std::in_place);
        return m_dom.start_object(size);
    }
    bool key(string_t& value)
    {
        if (m_track_keys && !m_keys.back()->insert(value).second) {
            m_duplicate = true;
            return false;
        }
        return m_dom.key(value);
    }
    bool end_object()
    {
        --m_depth;
        if (m_track_keys)
            m_keys.pop_back();
        return m_dom.end_object();
    }
    bool start_array(std::size_t size)
    {
        if (!enter())
            return false;
        // The empty entry only keeps pushes and pops paired; no key event arrives while an array
        // is innermost.
        if (m_track_keys)
            m_keys.emplace_back(std::nullopt);
        return m_dom.start_array(size);
    }
    bool end_array()
    {
        --m_depth;
        if (m_track_keys)
            m_keys.pop_back();
        return m_dom.end_array();
    }
    template<class Exception>
    bool parse_error(std::size_t position, std::string const& token, Exception const& ex)
    {
        m_failed = true;
        return m_dom.parse_error(position, token, ex);
    }

    bool duplicate() const { return m_duplicate; }
    bool failed() const { return m_failed || m_dom.is_errored(); }

private:
    // Objects and arrays share one count: the 128th open container passes, and the 129th is
    // refused before the DOM builder sees it.
    bool enter() { return ++m_depth <= json_max_depth; }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    bool m_track_keys;
    std::size_t m_depth = 0;
    std::vector<std::optional<std::unordered_set<std::string>>> m_keys;
    bool m_duplicate = false;
    bool m_failed = false;
};

}

template<class Json>
std::expected<Json, JsonProblem> parse_json_as(std::string_view text, DuplicateKeys duplicates)
{
    try {
        Json result;
        CheckedSax<Json> sax(result, duplicates);
        // The last argument demands that the text ends after the value, so "{} trailing" fails.
        bool complete = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
        // Tested first, because a duplicate also leaves complete false and would otherwise be
        // reported as NotJson.
        if (sax.duplicate())
            return std::unexpected(JsonProblem::DuplicateKey);
        if (!complete || sax.failed())
            return std::unexpected(JsonProblem::NotJson);
        return result;
    } catch (...) {
        // Only running out of memory gets here; the document is as good as unreadable.
        return std::unexpected(JsonProblem::NotJson);
    }
}

// The template's body is visible only in this source file, so each Json type that callers use
// needs an instantiation here; another type would compile against the header and then fail to
// link.
template std::expected<nlohmann::json, JsonProblem> parse_json_as<nlohmann::json>(std::string_view, DuplicateKeys);
template std::expected<nlohmann::ordered_json, JsonProblem> parse_json_as<nlohmann::ordered_json>(std::string_view, DuplicateKeys);

std::string_view json_type_words(nlohmann::json::value_t type)
{
    switch (type) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::array:
        return "a sequence";
    case nlohmann::json::value_t::object:
        return "a map";
    // Signed, unsigned and floating-point numbers are three separate types in the library and
    // share these words.
    default:
        return "a number";
    }
}

std::string wrong_type_text(nlohmann::json::value_t type, std::string_view expected, std::string_view field,
    std::string_view record)
{
    return "invalid type: " + std::string(json_type_words(type)) + ", expected " + std::string(expected) + " for `"
        + std::string(field) + "` in struct " + std::string(record);
}

std::string not_a_record_text(nlohmann::json::value_t type, std::string_view record)
{
    return "invalid type: " + std::string(json_type_words(type)) + ", expected struct " + std::string(record);
}

}
