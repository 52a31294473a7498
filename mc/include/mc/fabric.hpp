#pragma once
// The Fabric loader's version file: versions/<id>/<id>.json in the game folder, which the launcher needs
// to start the game with mods. It is asked of Fabric's metadata service, checked strictly (Fabric's loader
// only, libraries from Fabric's maven repository alone, no downloads or arguments of its own) and written
// compactly with its keys in byte order, through a temporary file and a rename.
#include "mc/download.hpp"
#include "os/files.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mc {

// Fixed host names of the program.
inline constexpr std::string_view fabric_meta_host = "meta.fabricmc.net";
inline constexpr std::string_view fabric_maven_root = "https://maven.fabricmc.net/";

inline constexpr std::uint64_t loader_profile_limit = 262'144;

struct FabricError {
    enum class Kind {
        Download,        // `download` says why
        NotAVersionName, // `text` is the name
        NotAVersionFile, // `text` is the reason
        Other,           // `text` is shown as it is
    };
    Kind kind = Kind::Other;
    std::string text;
    DownloadError download;

    bool operator==(FabricError const&) const = default;
};

std::string fabric_error_text(FabricError const& error);

// The reasons of a refused version file, in the order the check finds them.
namespace loader_profile_reason {
inline constexpr std::string_view not_json = "not JSON";
inline constexpr std::string_view other_version = "it is for another version";
inline constexpr std::string_view other_game = "it builds on another game version";
inline constexpr std::string_view not_fabric = "it does not start Fabric's loader";
inline constexpr std::string_view own_downloads = "it brings downloads of its own";
inline constexpr std::string_view no_libraries = "it lists no libraries";
inline constexpr std::string_view foreign_library = "it takes a library from somewhere else";
inline constexpr std::string_view arguments_form = "its arguments are not in Fabric's form";
inline constexpr std::string_view game_arguments = "it passes arguments to the game";
inline constexpr std::string_view java_arguments = "it passes Java more than plain settings";
}

// "fabric-loader-" + loader version + "-" + game version.
std::string loader_version_id(std::string_view game_version, std::string_view loader_version);

struct LoaderProfile {
    std::string id;   // the version id
    std::string text; // what goes into the file: compact, keys in byte order
};

// The strict check of a version file's bytes for the given versions.
std::expected<LoaderProfile, FabricError> check_loader_profile(std::string_view bytes, std::string_view game_version,
    std::string_view loader_version);

// One entry of `libraries`: an object with a string `name`, `url` exactly Fabric's maven root, and none of
// `downloads`, `natives`, `extract`, `rules`.
bool check_library_url(nlohmann::json const& entry);

// <game folder>/versions/<id>/<id>.json
os::Path version_file_path(os::Path const& game_folder, std::string_view id);

// Whether a valid version file for these versions is already in place.
bool loader_version_installed(os::Path const& game_folder, std::string_view game_version,
    std::string_view loader_version);

// A file the program carries inside itself, downloadable as "bundled:" + name.
struct CarriedFile {
    std::string name;
    std::string_view bytes;
};

inline constexpr std::string_view carried_prefix = "bundled:";

// A "bundled:" address is served from the carried files; any other goes to the agent.
std::expected<std::string, DownloadError> fetch_carried_or_download(HttpAgent& agent,
    std::span<CarriedFile const> carried, std::string_view address, std::uint64_t limit);
// The same, streamed to `sink` (see HttpAgent); answers the length.
std::expected<std::uint64_t, DownloadError> fetch_carried_or_download(HttpAgent& agent,
    std::span<CarriedFile const> carried, std::string_view address, std::uint64_t limit, BodySink const& sink);

// The address of the version file on Fabric's metadata service.
std::string loader_profile_address(std::string_view game_version, std::string_view loader_version);

// Fetches, checks and writes the version file. A failure while a valid file for the same versions is
// already in place counts as success, so a setup without a connection to Fabric still goes on.
std::expected<void, FabricError> install_loader_version(os::Path const& game_folder, std::string_view game_version,
    std::string_view loader_version, HttpAgent& agent, std::span<CarriedFile const> carried);

}
