/*
 * Turns "server.json" and "settings.json" of the config folder into one AppConfig. Each file is
 * read within a size limit, checked to be UTF-8 and parsed into a raw record, and the first member
 * of a wrong type rejects that whole record. make_config then merges the two records, where the
 * text limits, the cleaning and the precedence of the player's address are applied. Nothing here
 * reports failure to the caller of load_config: a file that cannot be used counts as absent, and
 * the other one still applies.
 */
#include "app/config.hpp"

#include "app/config_dir.hpp"
#include "app/log.hpp"
#include "mc/files.hpp"
#include "text/json.hpp"
#include "text/unicode.hpp"

namespace app {
namespace {

using Json = nlohmann::json;

constexpr std::size_t max_news = 6;
constexpr std::size_t max_pack = 400;

std::string wrong_type(Json const& value, char const* expected, char const* key, char const* record)
{
    return text::wrong_type_text(value.type(), expected, key, record);
}

// A string member: absent gives the fallback; null is accepted only where the record allows it.
std::expected<std::optional<std::string>, std::string> string_member(Json const& object, char const* key,
    char const* record, bool nullable)
{
    // An absent member and an accepted null both come back as an empty optional, so callers cannot
    // tell them apart; an empty string stays a value.
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (nullable && it->is_null()) return std::nullopt;
    return std::unexpected(wrong_type(*it, nullable ? "a string or null" : "a string", key, record));
}

// A key that stands twice fails the parse, so the question of which of two values counts never
// arises.
std::expected<Json, std::string> parse_object(std::string_view text, char const* record)
{
    auto json = text::parse_json(text, text::DuplicateKeys::Refused);
    if (!json) {
        return std::unexpected(json.error() == text::JsonProblem::DuplicateKey
                ? fmt::format("a key stands twice in struct {}", record)
                : std::string("it is not JSON"));
    }
    if (!json->is_object()) return std::unexpected(text::not_a_record_text(json->type(), record));
    return std::move(*json);
}

// An absent list reads as empty, but null is an error, as is any other value that is not an array.
// One bad element discards the whole list, and through read_server_file the whole record.
template<class Item, class Read>
std::expected<std::vector<Item>, std::string> list_member(Json const& object, char const* key, char const* record,
    Read read)
{
    std::vector<Item> items;
    auto it = object.find(key);
    if (it == object.end()) return items;
    if (!it->is_array()) return std::unexpected(wrong_type(*it, "a sequence", key, record));
    for (auto const& element : *it) {
        auto item = read(element);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

std::expected<RawNews, std::string> read_news(Json const& value)
{
    // A list element has no key of its own, so the error names the list and the record that holds
    // it.
    if (!value.is_object()) return std::unexpected(wrong_type(value, "struct RawNews", "news", "ServerFile"));
    RawNews news;
    // Absent members become empty texts here; make_config later drops an item whose title is
    // empty.
    for (auto [key, field] : {std::pair {"date", &news.date}, {"title", &news.title}, {"body", &news.body}}) {
        auto text = string_member(value, key, "RawNews", false);
        if (!text) return std::unexpected(text.error());
        *field = text->value_or("");
    }
    return news;
}

std::expected<RawPack, std::string> read_pack(Json const& value)
{
    if (!value.is_object()) return std::unexpected(wrong_type(value, "struct RawPack", "pack", "ServerFile"));
    RawPack pack;
    auto id = string_member(value, "id", "RawPack", false);
    if (!id) return std::unexpected(id.error());
    auto name = string_member(value, "name", "RawPack", false);
    if (!name) return std::unexpected(name.error());
    // Of the three members only this one may be null; for the other two null is a wrong type.
    auto version = string_member(value, "version", "RawPack", true);
    if (!version) return std::unexpected(version.error());
    pack.id = id->value_or("");
    pack.name = name->value_or("");
    pack.version = *version;
    return pack;
}

// Every failure gives nothing, but only a file over the limit is logged here; a missing file
// passes silently.
std::optional<std::string> read_config_file(std::filesystem::path const& path)
{
    auto bytes = mc::read_file_limited(path, config_file_limit);
    if (!bytes) {
        if (bytes.error().problem == mc::ReadProblem::TooBig)
            log("panel_app_lib::config")->warn("config: {} is too big, ignored", os::path_to_utf8(path));
        return std::nullopt;
    }
    if (!text::is_valid_utf8(*bytes)) return std::nullopt;
    // Byte order marks at the start are removed, several in a row too, so that the parser begins
    // at the JSON itself.
    std::string_view text = *bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return std::string(text);
}

// Joins reading and parsing for either record type. The reason a record was refused ends here, in
// the log; the caller only sees nothing.
template<class Record>
std::optional<Record> load_record(std::filesystem::path const& path,
    std::expected<Record, std::string> (*read)(std::string_view))
{
    auto text = read_config_file(path);
    if (!text) return std::nullopt;
    auto record = read(*text);
    if (!record) {
        log("panel_app_lib::config")
            ->warn("config: {} is not readable ({}), ignored", os::path_to_utf8(path), record.error());
        return std::nullopt;
    }
    return std::move(*record);
}

}

// Members other than these four are not looked at, so a file with extra keys still loads. The
// record is filled only after all four were read, so no partial one gets out.
std::expected<ServerFile, std::string> read_server_file(std::string_view text)
{
    auto json = parse_object(text, "ServerFile");
    if (!json) return std::unexpected(json.error());
    ServerFile file;
    auto address = string_member(*json, "address", "ServerFile", true);
    if (!address) return std::unexpected(address.error());
    auto map = string_member(*json, "mapUrl", "ServerFile", true);
    if (!map) return std::unexpected(map.error());
    auto news = list_member<RawNews>(*json, "news", "ServerFile", read_news);
    if (!news) return std::unexpected(news.error());
    auto pack = list_member<RawPack>(*json, "pack", "ServerFile", read_pack);
    if (!pack) return std::unexpected(pack.error());
    file.address = *address;
    file.mapUrl = *map;
    file.news = std::move(*news);
    file.pack = std::move(*pack);
    return file;
}

std::expected<UserSettings, std::string> read_user_settings(std::string_view text)
{
    auto json = parse_object(text, "UserSettings");
    if (!json) return std::unexpected(json.error());
    auto game_dir = string_member(*json, "gameDir", "UserSettings", true);
    if (!game_dir) return std::unexpected(game_dir.error());
    auto server = string_member(*json, "server", "UserSettings", true);
    if (!server) return std::unexpected(server.error());
    return UserSettings {*game_dir, *server};
}

// Control characters go first, then the white space at both ends, then all but the first n code
// points. The order matters: spaces behind a leading control character are trimmed only once it is
// gone. The cut is not trimmed again, so "ab cd" with n = 3 gives "ab " with its space. A byte
// that does not decode is kept and counts as one.
std::string plain_text(std::string_view text, std::size_t n)
{
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = text::decode_utf8(text.substr(i));
        std::size_t length = decoded ? decoded->length : 1;
        if (!decoded || !text::is_control(decoded->code_point)) kept.append(text.substr(i, length));
        i += length;
    }
    std::string_view trimmed = text::trim(kept);
    std::size_t count = 0, end = 0;
    while (end < trimmed.size() && count < n) {
        auto decoded = text::decode_utf8(trimmed.substr(end));
        end += decoded ? decoded->length : 1;
        ++count;
    }
    return std::string(trimmed.substr(0, end));
}

std::optional<std::string> clean_map_url(std::string_view text)
{
    auto url = text::trim(text);
    if (url.size() < 9 || url.size() > 300 || !url.starts_with("https://") || url[8] == '/') return std::nullopt;
    for (std::size_t i = 0; i < url.size();) {
        auto decoded = text::decode_utf8(url.substr(i));
        // Unlike plain_text, which drops what does not fit, one bad character refuses the whole
        // address.
        if (!decoded || text::is_control(decoded->code_point) || text::is_white_space(decoded->code_point))
            return std::nullopt;
        i += decoded->length;
    }
    return std::string(url);
}

AppConfig make_config(std::optional<ServerFile> const& server, std::optional<UserSettings> const& settings)
{
    AppConfig config;
    // The player's own address comes first. One that does not parse leaves the field empty, so the
    // server file's address is still tried.
    if (settings && settings->server) config.address = mc::parse_server_address(*settings->server);
    if (!config.address && server && server->address) config.address = mc::parse_server_address(*server->address);
    if (server && server->mapUrl) config.map_url = clean_map_url(*server->mapUrl);
    if (server) {
        for (auto const& item : server->news) {
            // The limit counts kept items, not those read: of eight items with two empty titles,
            // the other six all stay.
            if (config.news.size() == max_news) break;
            News news {plain_text(item.date, 12), plain_text(item.title, 90), plain_text(item.body, 400)};
            if (!news.title.empty()) config.news.push_back(std::move(news));
        }
        for (auto const& entry : server->pack) {
            if (config.pack.size() == max_pack) break;
            // The texts are cleaned before the id is tested, so an id of spaces alone counts as
            // empty and its entry is dropped.
            PackRef ref {plain_text(entry.id, 64), plain_text(entry.name, 64), std::nullopt};
            if (entry.version) {
                // A version that is empty after cleaning stays unset, the same as null or absent.
                auto version = plain_text(*entry.version, 48);
                if (!version.empty()) ref.version = std::move(version);
            }
            if (!ref.id.empty()) config.pack.push_back(std::move(ref));
        }
    }
    if (settings && settings->gameDir) {
        // Only trimmed: whether the folder exists is not checked here.
        auto dir = text::trim(*settings->gameDir);
        if (!dir.empty()) config.game_dir = std::string(dir);
    }
    return config;
}

AppConfig load_config(std::optional<std::filesystem::path> const& config_dir)
{
    if (!config_dir) return {};
    // The two files are loaded independently, and either may be missing.
    auto server = load_record<ServerFile>(*config_dir / "server.json", read_server_file);
    auto settings = load_record<UserSettings>(*config_dir / "settings.json", read_user_settings);
    return make_config(server, settings);
}

AppConfig load_config()
{
    return load_config(find_config_dir());
}

}
