// portable: built and tested for Windows too
#include "app/update_feed.hpp"

#include "text/json.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace app {
namespace {

using Json = nlohmann::json;

std::string type_text(Json const& value, std::string_view expected, std::string_view field)
{
    return fmt::format("invalid type: {}, expected {} for `{}`", text::json_type_words(value.type()), expected, field);
}

// Both fields are required, and the first one missing or of a wrong type decides the error. The
// key serves only the messages.
std::expected<PlatformEntry, std::string> read_entry(Json const& value, std::string_view key)
{
    if (!value.is_object()) return std::unexpected(type_text(value, "a map", key));
    PlatformEntry entry;
    for (auto [field, target] : {std::pair {"url", &entry.url}, std::pair {"signature", &entry.signature}}) {
        auto it = value.find(field);
        if (it == value.end()) return std::unexpected(fmt::format("missing field `{}` in `{}`", field, key));
        if (!it->is_string()) return std::unexpected(type_text(*it, "a string", field));
        *target = it->get<std::string>();
    }
    return entry;
}

// Reads exactly count ASCII digits starting at the given place: "2024" builds 2, 20, 202, 2024.
// Text that ends too early is refused before any character is read. After a false result the value
// may hold a part of the number, so it must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Control characters, the plus sign and bytes outside ASCII are escaped: "1.2.0+5" becomes
// "1.2.0%2B5". A bare plus in a query is often read as a blank, which would change the version.
std::string percent_encode_version(std::string_view text)
{
    std::string out;
    // Taken as unsigned, so that bytes from 0x80 up compare as such and print as two hex digits.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '+' || c >= 0x80) out += fmt::format("%{:02X}", c);
        else out += static_cast<char>(c);
    }
    return out;
}

// The search goes on behind the inserted text, so a value that contains the placeholder is not
// replaced again. The text looked for must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}

BuildFacts this_build(std::string current_version)
{
#ifdef _WIN32
    // The Windows program is put in place by its NSIS installer.
    return {std::move(current_version), "windows", "x86_64", "nsis"};
#else
    // The bundle type "unknown" makes platform_keys leave out the key with a bundle suffix.
    return {std::move(current_version), "linux", "x86_64", "unknown"};
#endif
}

bool is_rfc3339(std::string_view t)
{
    int year, month, day, hour, minute, second;
    // The shortest form, such as "2024-02-29T10:00:00Z", has 20 characters, so the length is
    // tested before any single position is read. The tests stop at the first failure, and the
    // numbers are used only after all of them were read.
    if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-'
        || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(t, 11, 2, hour)
        || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second))
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked before it indexes the table. February has 29 days in 2024 and 2000 but
    // 28 in 1900, and second 60 allows for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23
        || minute > 59 || second > 60)
        return false;
    std::size_t at = 19;
    if (at < t.size() && t[at] == '.') {
        std::size_t first = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        // A point must be followed by at least one digit.
        if (at == first) return false;
    }
    auto zone = t.substr(at);
    if (zone == "Z" || zone == "z") return true;
    int zone_hour, zone_minute;
    // An offset needs its colon: "+02:00" passes, "+0200" is too short.
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, zone_hour) && zone[3] == ':'
        && digits(zone, 4, 2, zone_minute) && zone_hour < 24 && zone_minute < 60;
}

// The flag in FeedProblem is true only for a body that is not JSON; a JSON document of the wrong
// shape gets false. A successful result holds either platforms or a flat entry, never both.
std::expected<FeedDocument, FeedProblem> read_feed_document(std::string_view body)
{
    auto parsed = text::parse_json(body);
    if (!parsed) return std::unexpected(FeedProblem {true, "the update response is not JSON"});
    Json const& json = *parsed;
    auto fail = [](std::string text) { return std::unexpected(FeedProblem {false, std::move(text)}); };
    if (!json.is_object())
        return fail(fmt::format("invalid type: {}, expected a release document", text::json_type_words(json.type())));

    FeedDocument feed;
    auto version = json.find("version");
    auto name = json.find("name");
    // "version" and "name" are two spellings of one field, so a document with both is refused
    // rather than one being preferred.
    if (version != json.end() && name != json.end()) return fail("duplicate field `version`");
    if (version == json.end()) version = name;
    if (version == json.end()) return fail("missing field `version`");
    if (!version->is_string()) return fail(type_text(*version, "a string", "version"));
    feed.version = std::string(without_leading_v(version->get_ref<std::string const&>()));
    auto release = parse_release_version(feed.version);
    if (!release) return fail(fmt::format("invalid value for `version`: {} is not a version", feed.version));
    feed.release = std::move(*release);

    // For the optional fields a null counts as absent, while a value of the wrong type refuses the
    // whole document.
    if (auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
        if (!notes->is_string()) return fail(type_text(*notes, "a string", "notes"));
        feed.notes = notes->get<std::string>();
    }
    if (auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
        if (!date->is_string()) return fail(type_text(*date, "a string", "pub_date"));
        auto const& text = date->get_ref<std::string const&>();
        if (!is_rfc3339(text)) return fail("invalid value for `pub_date`: " + text + " is not a date in RFC 3339 form");
        feed.pub_date = text;
    }
    if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return fail(type_text(*platforms, "a map", "platforms"));
        feed.platforms.emplace();
        // One bad entry refuses the document even if it belongs to another platform. Once
        // platforms is present, a url or signature at the top level is not looked at, not even
        // when the map is empty.
        for (auto const& [key, value] : platforms->items()) {
            auto entry = read_entry(value, key);
            if (!entry) return fail(entry.error());
            feed.platforms->emplace(key, std::move(*entry));
        }
        return feed;
    }
    // Without platforms, the document itself must carry the one download for whoever asks.
    PlatformEntry flat;
    for (auto [field, target] : {std::pair {"url", &flat.url}, std::pair {"signature", &flat.signature}}) {
        auto it = json.find(field);
        if (it == json.end() || it->is_null())
            return fail(fmt::format("the `{}` field was not set on the updater response", field));
        if (!it->is_string()) return fail(type_text(*it, "a string", field));
        *target = it->get<std::string>();
    }
    feed.flat = std::move(flat);
    return feed;
}

// Placeholders are filled in both spellings, percent-encoded braces first and then plain ones. An
// endpoint ending in "{{target}}/{{current_version}}" ends in "linux/1.0.0" for a Linux build of
// 1.0.0. Only the version is encoded.
std::string feed_request_address(std::string_view endpoint, BuildFacts const& build)
{
    std::string address(endpoint);
    std::string version = percent_encode_version(build.current_version);
    std::pair<std::string_view, std::string const*> const values[] = {
        {"current_version", &version},
        {"target", &build.target},
        {"arch", &build.arch},
        {"bundle_type", &build.bundle_type},
    };
    for (auto const& [name, value] : values) replace_all(address, fmt::format("%7B%7B{}%7D%7D", name), *value);
    for (auto const& [name, value] : values) replace_all(address, fmt::format("{{{{{}}}}}", name), *value);
    return address;
}

// The order is the order of preference: the Windows build tries "windows-x86_64-nsis" and then
// "windows-x86_64", the Linux build only "linux-x86_64".
std::vector<std::string> platform_keys(BuildFacts const& build)
{
    std::string plain = build.target + "-" + build.arch;
    if (build.bundle_type == "unknown") return {plain};
    return {plain + "-" + build.bundle_type, plain};
}

std::expected<PlatformEntry, std::string> pick_platform(FeedDocument const& feed, BuildFacts const& build)
{
    // A flat entry is taken as it is, with no check that it suits this build.
    if (!feed.platforms) {
        if (feed.flat) return *feed.flat;
        return std::unexpected(std::string("the update response names no download"));
    }
    auto keys = platform_keys(build);
    for (auto const& key : keys)
        if (auto it = feed.platforms->find(key); it != feed.platforms->end()) return it->second;
    std::string tried;
    for (std::size_t i = 0; i < keys.size(); ++i)
        tried += (i == 0 ? "" : i + 1 == keys.size() ? " or " : ", ") + fmt::format("`{}`", keys[i]);
    return std::unexpected(fmt::format("the platform {} was not found in the response `platforms` object", tried));
}

// Equal versions are not newer. A running version that can't be parsed gives false, so such a
// build is offered nothing.
bool is_newer_release(FeedDocument const& feed, std::string_view running)
{
    auto current = parse_release_version(without_leading_v(running));
    if (!current) return false;
    return compare_versions(feed.release, *current) > 0;
}

}
