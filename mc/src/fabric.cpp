// The loader's version file reaches the network only through the HttpAgent interface.
#include "mc/fabric.hpp"

#include "mc/files.hpp"
#include "text/json.hpp"
#include "mc/safe_write.hpp"

#include <algorithm>
#include <array>

namespace mc {

namespace {

// The closing dot matters to the starts_with test in check_loader_profile: a class inside this
// package passes, while one in a package such as net.fabricmc.loaderx does not.
constexpr std::string_view main_class_prefix = "net.fabricmc.loader.";

// Their mere presence refuses the profile, even with a null value. They can't just be ignored,
// because check_loader_profile hands on the whole parsed object, and a key not refused here would
// end up in the written file.
constexpr std::array<std::string_view, 7> refused_top_keys
    = {"downloads", "logging", "assetIndex", "assets", "javaVersion", "jar", "minecraftArguments"};
constexpr std::array<std::string_view, 4> refused_library_keys = {"downloads", "natives", "extract", "rules"};

// Java options that run a command or read more options from a file: a version file that passes them
// could run anything when the game starts, which is what the check is there to stop.
constexpr std::array<std::string_view, 4> refused_java_options
    = {"-XX:OnError=", "-XX:OnOutOfMemoryError=", "-XX:Flags=", "-XX:VMOptionsFile="};

std::unexpected<FabricError> not_a_version_file(std::string_view reason)
{
    return std::unexpected(FabricError{FabricError::Kind::NotAVersionFile, std::string(reason), {}});
}

std::unexpected<FabricError> not_a_version_name(std::string_view name)
{
    return std::unexpected(FabricError{FabricError::Kind::NotAVersionName, std::string(name), {}});
}

// Null stands for both a missing key and a value of another type, so callers refuse the two alike.
// The pointer looks into the JSON object and lasts only as long as that does.
std::string const* string_member(nlohmann::json const& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<std::string const*>();
}

bool has_any_key(nlohmann::json const& object, std::span<std::string_view const> keys)
{
    return std::ranges::any_of(keys, [&](std::string_view key) { return object.contains(key); });
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A value that Java could take for a file or a place to fetch from: a path ("/x", "a/b", "C:\\x", "~"),
// a share ("\\\\host") or an address ("scheme:").
bool names_a_place(std::string_view value)
{
    if (value.find_first_of("/\\") != std::string_view::npos || value.starts_with('~'))
        return true;
    // The text before the colon must look like a scheme or a drive: "jar:x" and "C:" name a place,
    // while "1:2" and ":x" do not, since a scheme starts with a letter.
    auto const colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(value[0]))
        return false;
    return std::ranges::all_of(value.substr(1, colon - 1),
        [](char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

// Only -D and -XX: options can pass. Anything else, such as -javaagent or -cp, fails for want of
// either prefix, and so does an entry that is an object with rules.
bool is_plain_java_setting(nlohmann::json const& entry)
{
    if (!entry.is_string())
        return false;
    auto const& option = entry.get_ref<std::string const&>();
    if (option.starts_with("-D")) {
        auto const equals = option.find('=');
        // The first '=' splits the option, so "-Da=b=c" has "b=c" tested; without '=' there is no
        // value to test.
        return equals == std::string::npos || !names_a_place(std::string_view(option).substr(equals + 1));
    }
    if (!option.starts_with("-XX:"))
        return false;
    return std::ranges::none_of(refused_java_options, [&](std::string_view refused) { return option.starts_with(refused); });
}

// The id becomes both a folder name and a file name here, so the caller must have checked it with
// is_safe_name.
std::expected<void, FabricError> write_version_file(os::Path const& game_folder, std::string const& id,
    std::string const& text)
{
    os::Path target = version_file_path(game_folder, id);
    // The launcher reads the file while it starts: it must never see it half written.
    if (auto written = write_settings_file(target, id, std::nullopt, text); !written)
        return std::unexpected(FabricError{FabricError::Kind::Other, std::move(written.error()), {}});

    // An empty jar beside the version file is no game jar; once it is gone the launcher puts the
    // inherited game's jar in its place.
    os::Path jar = target.parent_path() / os::path_from_utf8(id + ".jar");
    // Only a jar of exactly 0 bytes goes; one with content is left alone. Failing to remove it
    // does not fail the install, as the version file is already written.
    if (os::is_plain_file(jar)) {
        if (auto info = os::file_info(jar); info && info->size == 0)
            (void)os::remove_file(jar);
    }
    return {};
}

// Each step guards the next: the names are checked before they enter an address, and the answer is
// checked before anything reaches the disk. A failure before the last step leaves the game folder
// untouched.
std::expected<void, FabricError> fetch_check_write(os::Path const& game_folder, std::string_view game_version,
    std::string_view loader_version, HttpAgent& agent, std::span<CarriedFile const> carried)
{
    if (!is_safe_name(game_version))
        return not_a_version_name(game_version);
    if (!is_safe_name(loader_version))
        return not_a_version_name(loader_version);
    auto bytes = fetch_carried_or_download(agent, carried, loader_profile_address(game_version, loader_version),
        loader_profile_limit);
    if (!bytes)
        return std::unexpected(FabricError{FabricError::Kind::Download, {}, std::move(bytes.error())});
    auto profile = check_loader_profile(*bytes, game_version, loader_version);
    if (!profile)
        return std::unexpected(std::move(profile.error()));
    // Two names that pass do not prove that their join passes, and it is the join that names the
    // folder and the file.
    if (!is_safe_name(profile->id))
        return not_a_version_name(profile->id);
    return write_version_file(game_folder, profile->id, profile->text);
}

}

std::string fabric_error_text(FabricError const& error)
{
    switch (error.kind) {
    case FabricError::Kind::Download:
        return download_error_text(error.download);
    case FabricError::Kind::NotAVersionName:
        return error.text + " is not a version name";
    case FabricError::Kind::NotAVersionFile:
        return "Fabric's answer is not a version file: " + error.text;
    case FabricError::Kind::Other:
        return error.text;
    }
    return {};
}

// The loader comes first in the id although it is the second argument: "1.20.1" and "0.15.0" give
// "fabric-loader-0.15.0-1.20.1".
std::string loader_version_id(std::string_view game_version, std::string_view loader_version)
{
    return "fabric-loader-" + std::string(loader_version) + "-" + std::string(game_version);
}

// The url must be there and match the root to the last character; a missing one is refused, not
// filled in.
bool check_library_url(nlohmann::json const& entry)
{
    if (!entry.is_object() || !string_member(entry, "name"))
        return false;
    auto const* url = string_member(entry, "url");
    return url && *url == fabric_maven_root && !has_any_key(entry, refused_library_keys);
}

// Stops at the first rule the bytes break and returns its reason. The same check serves a fresh
// download and a file already on disk, so a rule added here also decides whether installed
// versions still count.
std::expected<LoaderProfile, FabricError> check_loader_profile(std::string_view bytes, std::string_view game_version,
    std::string_view loader_version)
{
    namespace reason = loader_profile_reason;
    if (!is_safe_name(loader_version))
        return not_a_version_name(loader_version);
    if (!is_safe_name(game_version))
        return not_a_version_name(game_version);
    std::string id = loader_version_id(game_version, loader_version);

    auto parsed = text::parse_json(bytes);
    if (!parsed || !parsed->is_object())
        return not_a_version_file(reason::not_json);
    nlohmann::json const& profile = *parsed;

    if (auto const* value = string_member(profile, "id"); !value || *value != id)
        return not_a_version_file(reason::other_version);
    if (auto const* value = string_member(profile, "inheritsFrom"); !value || *value != game_version)
        return not_a_version_file(reason::other_game);
    if (auto const* value = string_member(profile, "mainClass"); !value || !value->starts_with(main_class_prefix))
        return not_a_version_file(reason::not_fabric);
    if (has_any_key(profile, refused_top_keys))
        return not_a_version_file(reason::own_downloads);

    auto libraries = profile.find("libraries");
    if (libraries == profile.end() || !libraries->is_array())
        return not_a_version_file(reason::no_libraries);
    // all_of holds for an empty array, so a profile with nothing in its list passes.
    if (!std::ranges::all_of(*libraries, [](nlohmann::json const& entry) { return check_library_url(entry); }))
        return not_a_version_file(reason::foreign_library);

    if (auto arguments = profile.find("arguments"); arguments != profile.end()) {
        if (!arguments->is_object())
            return not_a_version_file(reason::arguments_form);
        // "game" may be absent or an empty array; a single entry is enough to refuse the profile.
        if (auto game = arguments->find("game"); game != arguments->end() && !(game->is_array() && game->empty()))
            return not_a_version_file(reason::game_arguments);
        if (auto jvm = arguments->find("jvm"); jvm != arguments->end()
            && !(jvm->is_array() && std::ranges::all_of(*jvm, is_plain_java_setting)))
            return not_a_version_file(reason::java_arguments);
    }

    // The text is dumped from the parsed object, so what gets written is what was checked, not the
    // raw bytes received.
    return LoaderProfile{std::move(id), text::dump_json(profile)};
}

os::Path version_file_path(os::Path const& game_folder, std::string_view id)
{
    return game_folder / "versions" / os::path_from_utf8(id) / os::path_from_utf8(std::string(id) + ".json");
}

// A file that exists is not enough: one that is cut short, too big or changed against the rules
// counts as not installed.
bool loader_version_installed(os::Path const& game_folder, std::string_view game_version,
    std::string_view loader_version)
{
    if (!is_safe_name(game_version) || !is_safe_name(loader_version))
        return false;
    auto bytes = read_file_limited(version_file_path(game_folder, loader_version_id(game_version, loader_version)),
        loader_profile_limit);
    return bytes && check_loader_profile(*bytes, game_version, loader_version).has_value();
}

std::expected<std::uint64_t, DownloadError> fetch_carried_or_download(HttpAgent& agent,
    std::span<CarriedFile const> carried, std::string_view address, std::uint64_t limit, BodySink const& sink)
{
    // An address with the prefix is answered from the carried files alone, and an unknown name
    // there is an error rather than a reason to try the network.
    if (!address.starts_with(carried_prefix))
        return agent.http_agent_call(address, limit, sink);
    std::string_view name = address.substr(carried_prefix.size());
    auto file = std::ranges::find_if(carried, [&](CarriedFile const& entry) { return entry.name == name; });
    if (file == carried.end())
        return std::unexpected(DownloadError::not_allowed(address));
    if (file->bytes.size() > limit)
        return std::unexpected(DownloadError::too_big());
    if (!sink(file->bytes))
        return std::unexpected(DownloadError::stopped_by_receiver());
    return file->bytes.size();
}

std::expected<std::string, DownloadError> fetch_carried_or_download(HttpAgent& agent,
    std::span<CarriedFile const> carried, std::string_view address, std::uint64_t limit)
{
    std::string body;
    auto length = fetch_carried_or_download(agent, carried, address, limit, [&](std::string_view piece) {
        body.append(piece);
        return true;
    });
    if (!length)
        return std::unexpected(std::move(length.error()));
    return body;
}

// The game version goes before the loader version, the reverse of loader_version_id. Neither is
// escaped, so both must have passed is_safe_name.
std::string loader_profile_address(std::string_view game_version, std::string_view loader_version)
{
    return "https://" + std::string(fabric_meta_host) + "/v2/versions/loader/" + std::string(game_version) + "/"
        + std::string(loader_version) + "/profile/json";
}

std::expected<void, FabricError> install_loader_version(os::Path const& game_folder, std::string_view game_version,
    std::string_view loader_version, HttpAgent& agent, std::span<CarriedFile const> carried)
{
    auto installed = fetch_check_write(game_folder, game_version, loader_version, agent, carried);
    // The download is tried even when the version is already there. If it fails, a file on disk
    // that still passes the check turns the failure into success, so an installed version stays
    // usable without the network.
    if (!installed && loader_version_installed(game_folder, game_version, loader_version))
        return {};
    return installed;
}

}
