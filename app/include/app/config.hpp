#pragma once
// The config folder's server.json (the server file the site hands out) and settings.json (the player's
// own settings), cleaned into one AppConfig. Nothing is cached: every caller loads it afresh.
#include "mc/server_address.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr std::uint64_t config_file_limit = 262144;

struct RawNews {
    std::string date, title, body;
};

struct RawPack {
    std::string id, name;
    std::optional<std::string> version;
};

struct ServerFile {
    std::optional<std::string> address;
    std::optional<std::string> mapUrl;
    std::vector<RawNews> news;
    std::vector<RawPack> pack;
};

struct UserSettings {
    std::optional<std::string> gameDir;
    std::optional<std::string> server;
};

struct News {
    std::string date, title, body;
};

struct PackRef {
    std::string id, name;
    std::optional<std::string> version;
};

struct AppConfig {
    std::vector<News> news;   // at most 6
    std::vector<PackRef> pack; // at most 400
    std::optional<mc::ServerAddress> address;
    std::optional<std::string> map_url;
    std::optional<std::string> game_dir; // trimmed, never empty
};

// The record of a server file, or the reader's message naming what was wrong.
std::expected<ServerFile, std::string> read_server_file(std::string_view text);
std::expected<UserSettings, std::string> read_user_settings(std::string_view text);

// Control characters (U+0000 to U+001F, U+007F to U+009F) removed, White_Space trimmed, then the first
// n characters kept.
std::string plain_text(std::string_view text, std::size_t n);

// The map address rule: 9 to 300 bytes after trimming, "https://" then not "/", no White_Space and no
// control character.
std::optional<std::string> clean_map_url(std::string_view text);

// Cleans the two records into the configuration.
AppConfig make_config(std::optional<ServerFile> const& server, std::optional<UserSettings> const& settings);

// Reads both files of the config folder; never fails: what cannot be read counts as absent, and a file
// too big or not readable is logged.
AppConfig load_config(std::optional<std::filesystem::path> const& config_dir);
AppConfig load_config();

}
