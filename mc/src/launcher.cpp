/*
 * Reads the launcher's JSON list of installations from the game folder and turns entries of it
 * into typed values. One path starts from a known key: load_launcher_profiles finds the list,
 * reads it and picks that entry. The other, last_used_installation, compares the entries' times,
 * then classifies the chosen version id to learn the loader, the game version and the Java
 * version. Both go through parse_profiles_tree, which ensures that a "profiles" object exists
 * before it is indexed. Nothing here writes to disk.
 */
#include "mc/launcher.hpp"

#include "mc/files.hpp"
#include "text/json.hpp"
#include "mc/safe_write.hpp"
#include "text/unicode.hpp"

#include <algorithm>

namespace mc {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

// The member's string when it is one, else nothing.
std::optional<std::string_view> string_member(nlohmann::json const& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    // The view points into the JSON value itself, so it must not outlive the tree or a change to
    // that member.
    return std::string_view(it->get_ref<std::string const&>());
}

std::string file_name(os::Path const& path) { return os::path_to_utf8(path.filename()); }

// A relative game directory is taken inside the game folder, never the working folder.
os::Path in_game_folder(os::Path const& game, std::string_view stored)
{
    auto path = os::path_from_utf8(stored);
    return path.is_relative() ? game / path : path;
}

// The snapshot form "24w14a": six characters, the third a "w", the first, second, fourth and fifth digits.
bool is_snapshot_id(std::string_view id)
{
    // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are left
    // out. Six characters take at least six bytes, so the indexes 0 to 4 below are in range, and
    // the count has to be tested first.
    auto characters = std::count_if(id.begin(), id.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return characters == 6 && is_digit(id[0]) && is_digit(id[1]) && id[2] == 'w' && is_digit(id[3]) && is_digit(id[4]);
}

std::optional<std::string> version_number_or_none(std::string_view text)
{
    if (!is_version_number(text))
        return std::nullopt;
    return std::string(text);
}

// "majorVersion" inside "javaVersion" of the game version's own version file.
std::optional<std::uint32_t> java_major(os::Path const& game, std::string_view game_version)
{
    // The version id comes out of the launcher's list and is about to become part of a path, so it
    // has to pass as a name before it is used.
    if (!is_safe_name(game_version))
        return std::nullopt;
    auto folder = os::path_from_utf8(game_version);
    // For "1.20.4" this is versions/1.20.4/1.20.4.json under the game folder.
    auto text = read_text_limited(game / "versions" / folder / os::path_from_utf8(std::string(game_version) + ".json"));
    if (!text)
        return std::nullopt;
    auto root = text::parse_json(*text);
    if (!root || !root->is_object())
        return std::nullopt;
    auto java = root->find("javaVersion");
    if (java == root->end() || !java->is_object())
        return std::nullopt;
    auto major = java->find("majorVersion");
    // A negative number, a fraction or a string counts as no answer.
    if (major == java->end() || !major->is_number_unsigned())
        return std::nullopt;
    auto value = major->get<std::uint64_t>();
    // Tested before the cast, which would otherwise wrap: 4294967296 would turn into 0.
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}

// A missing member, one that is no string and a blank one all give nothing. A value that does come
// back is not trimmed, and it is a view into the object, with the same lifetime as the member.
std::optional<std::string_view> non_blank_member(nlohmann::json const& object, std::string_view key)
{
    auto value = string_member(object, key);
    if (value && is_blank(*value))
        return std::nullopt;
    return value;
}

// Looks only at the kind; the detail text put into the error when it was made is not part of the
// result. The views point at string literals, so they stay valid after the error is gone.
std::string_view launcher_error_text(LauncherError const& error)
{
    switch (error.kind) {
    case LauncherError::Kind::NotRun:
        return "the launcher has not been run on this PC yet";
    case LauncherError::Kind::Unreadable:
    case LauncherError::Kind::TooBig:
        return "the launcher's list of installations could not be read. Open the launcher once, close it, and try again";
    case LauncherError::Kind::Unchangeable:
        return "the launcher's list of installations could not be changed. If the file is write-protected, take that "
               "off and try again";
    case LauncherError::Kind::NotKept:
        return "the launcher's list did not keep the installation. Open the launcher once, close it, and try again";
    }
    return {};
}

std::string_view loader_display_name(LoaderKind kind)
{
    switch (kind) {
    case LoaderKind::Fabric:
        return "Fabric";
    case LoaderKind::Quilt:
        return "Quilt";
    case LoaderKind::Forge:
        return "Forge";
    case LoaderKind::NeoForge:
        return "NeoForge";
    case LoaderKind::NoLoader:
        return "No mod loader";
    case LoaderKind::Unknown:
        break;
    }
    return "Unknown loader";
}

// On success the root is an object and its "profiles" member is an object, and callers index it
// without testing again. With Skipped a single leading mark is removed; a second one would still
// be refused by the check that follows.
std::optional<LauncherProfiles> parse_profiles_tree(std::string_view text, ByteOrderMark mark)
{
    if (mark == ByteOrderMark::Skipped && text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    // The JSON reader would pass over a byte order mark by itself, so a refused one is refused here.
    if (text.starts_with(byte_order_mark))
        return std::nullopt;
    auto root = text::parse_json(text);
    if (!root || !root->is_object())
        return std::nullopt;
    auto profiles = root->find("profiles");
    if (profiles == root->end() || !profiles->is_object())
        return std::nullopt;
    return std::move(*root);
}

// Gives one path or none, as a vector so that callers can loop over it. Only a directory is ruled
// out by kind here; read_profiles_text reports other files that are not plain.
std::vector<os::Path> launcher_profiles_path(os::Path const& game)
{
    auto path = game / os::path_from_utf8(launcher_profiles_name);
    auto info = os::file_info(path);
    if (!info || info->kind == os::FileKind::Directory)
        return {};
    return { path };
}

// Returns the bytes exactly as stored, with any byte order mark and line ends, because write_one
// compares them with what it wrote. The error's detail starts with the file name, followed by the
// reason except when the file is too big.
std::expected<std::string, LauncherError> read_profiles_text(os::Path const& path)
{
    auto name = file_name(path);
    auto bytes = read_file_limited(path, settings_file_limit);
    if (!bytes) {
        switch (bytes.error().problem) {
        case ReadProblem::TooBig:
            return std::unexpected(LauncherError { LauncherError::Kind::TooBig, name });
        case ReadProblem::NotPlain:
            return std::unexpected(LauncherError { LauncherError::Kind::Unchangeable, name + ": it is not a plain file" });
        case ReadProblem::Missing:
        case ReadProblem::Failed:
            break;
        }
        return std::unexpected(LauncherError { LauncherError::Kind::Unchangeable, name + ": " + bytes.error().text });
    }
    if (!text::is_valid_utf8(*bytes))
        return std::unexpected(LauncherError { LauncherError::Kind::Unchangeable, name + ": it is not UTF-8 text" });
    return std::move(*bytes);
}

// An entry without a usable "lastVersionId" is no profile at all, while the other members are
// optional. A relative "gameDir" is returned as stored; load_launcher_profiles resolves it, since
// only that function knows the game folder.
std::optional<LauncherProfile> parse_launcher_profiles(std::string_view text, std::string_view key)
{
    auto root = parse_profiles_tree(text, ByteOrderMark::Skipped);
    if (!root)
        return std::nullopt;
    auto const& profiles = (*root)["profiles"];
    auto entry = profiles.find(key);
    if (entry == profiles.end() || !entry->is_object())
        return std::nullopt;

    auto version_id = non_blank_member(*entry, "lastVersionId");
    if (!version_id)
        return std::nullopt;
    LauncherProfile profile;
    // Copied, because the view points into the tree, which is destroyed on return.
    profile.lastVersionId = std::string(*version_id);
    if (auto name = non_blank_member(*entry, "name"))
        profile.name = std::string(*name);
    if (auto dir = non_blank_member(*entry, "gameDir"))
        profile.gameDir = os::path_from_utf8(*dir);
    if (auto args = non_blank_member(*entry, "javaArgs"))
        profile.javaArgs = std::string(*args);
    return profile;
}

// The reason for a failure is dropped: no list, an unreadable list and an unknown key all give
// nothing.
std::optional<LauncherProfile> load_launcher_profiles(os::Path const& game, std::string_view key)
{
    for (auto const& path : launcher_profiles_path(game)) {
        auto text = read_profiles_text(path);
        if (!text)
            continue;
        auto profile = parse_launcher_profiles(*text, key);
        if (!profile)
            continue;
        if (profile->gameDir && profile->gameDir->is_relative())
            profile->gameDir = game / *profile->gameDir;
        return profile;
    }
    return std::nullopt;
}

std::optional<Installation> last_used_installation(os::Path const& game)
{
    auto text = read_text_limited(game / os::path_from_utf8(launcher_profiles_name));
    if (!text)
        return std::nullopt;
    auto root = parse_profiles_tree(*text, ByteOrderMark::Refused);
    if (!root)
        return std::nullopt;

    nlohmann::json const* chosen = nullptr;
    // A view into the parsed tree, like the pointer above, so root has to stay alive and unmoved
    // until the installation is filled in.
    std::string_view chosen_time;
    // The object's keys come in ascending byte order, so of equal times the later key wins by ">=".
    for (auto const& [key, profile] : (*root)["profiles"].items()) {
        if (!profile.is_object())
            continue;
        auto version_id = string_member(profile, "lastVersionId");
        if (!version_id || version_id->empty())
            continue;
        // Times are compared as text, which follows real time when they share one year-first form:
        // "2024-01-02" sorts after "2023-12-31". An entry without a time counts as the empty
        // string and so loses to one that has a time.
        auto time = string_member(profile, "lastUsed").value_or(std::string_view());
        if (!chosen || time >= chosen_time) {
            chosen = &profile;
            chosen_time = time;
        }
    }
    if (!chosen)
        return std::nullopt;

    Installation installation;
    // The dereference holds because the loop only chooses entries whose "lastVersionId" is a
    // non-empty string.
    installation.lastVersionId = std::string(*string_member(*chosen, "lastVersionId"));
    auto dir = non_blank_member(*chosen, "gameDir");
    installation.gameDir = dir ? in_game_folder(game, *dir) : game;
    installation.name = std::string(string_member(*chosen, "name").value_or(std::string_view()));
    auto kind = classify_version_id(installation.lastVersionId);
    installation.loader = kind.loader;
    installation.gameVersion = std::move(kind.gameVersion);
    installation.loaderVersion = std::move(kind.loaderVersion);
    // Without a game version there is no version file to look in, so "latest-release", for one,
    // leaves javaMajor unset.
    if (installation.gameVersion)
        installation.javaMajor = java_major(game, *installation.gameVersion);
    return installation;
}

std::optional<std::string> read_text_limited(os::Path const& path)
{
    auto bytes = read_file_limited(path, settings_file_limit);
    if (!bytes || !text::is_valid_utf8(*bytes))
        return std::nullopt;
    return std::move(*bytes);
}

// The tests run from the most specific form to the loosest, and the first match decides. The
// Fabric and Quilt prefixes and the plain version forms are matched on the id as given, the other
// names on a lower-case copy.
VersionIdKind classify_version_id(std::string_view id)
{
    for (auto [prefix, loader] : { std::pair { std::string_view("fabric-loader-"), LoaderKind::Fabric },
             std::pair { std::string_view("quilt-loader-"), LoaderKind::Quilt } }) {
        if (!id.starts_with(prefix))
            continue;
        VersionIdKind kind { loader, std::nullopt, std::nullopt };
        auto rest = id.substr(prefix.size());
        // The first dash ends the loader version and the rest is the game version:
        // "fabric-loader-0.15.7-1.20.4" gives "0.15.7" and "1.20.4". A later dash stays in the
        // game version, as in "1.21-pre1". Without a dash only the loader is known.
        auto dash = rest.find('-');
        if (dash != std::string_view::npos) {
            kind.loaderVersion = std::string(rest.substr(0, dash));
            kind.gameVersion = std::string(rest.substr(dash + 1));
        }
        return kind;
    }

    auto lower = text::to_lower(id);
    if (lower.starts_with("neoforge-"))
        return { LoaderKind::NeoForge, std::nullopt, std::nullopt };
    // "1.20.1-forge-47.2.0" gives the game version "1.20.1". If the text before "-forge" is not a
    // version number, the loader is still Forge but the game version stays empty.
    if (auto at = lower.find("-forge"); at != std::string::npos)
        return { LoaderKind::Forge, version_number_or_none(std::string_view(lower).substr(0, at)), std::nullopt };
    if (lower == "latest-release" || lower == "latest-snapshot")
        return { LoaderKind::NoLoader, std::nullopt, std::nullopt };
    if (is_version_number(id))
        return { LoaderKind::NoLoader, std::string(id), std::nullopt };
    if (is_snapshot_id(id))
        return { LoaderKind::NoLoader, std::nullopt, std::nullopt };
    // The part before the first separator may still be a version: "1.20.4-custom" gives "1.20.4"
    // with an unknown loader. When there is no separator, find_first_of returns npos and substr
    // takes the whole id.
    auto leading = id.substr(0, id.find_first_of(" -_"));
    return { LoaderKind::Unknown, version_number_or_none(leading), std::nullopt };
}

// A loose test: a digit first, at least one dot, and nothing but digits and dots. "1.20.4" passes,
// "20" and "1.20-pre1" do not, and "1." does.
bool is_version_number(std::string_view text)
{
    if (text.empty() || !is_digit(text.front()) || text.find('.') == std::string_view::npos)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || c == '.'; });
}

}
