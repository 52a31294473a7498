#pragma once
// The official launcher's list of installations, "launcher_profiles.json" in the game folder: whether the
// launcher has ever been run here, the profile that the setup owns (found by its key), and the
// installation the player used last with its loader, game version and Java version. Readers turn every
// failure into "nothing" and leave it to their callers to say what that means; only read_profiles_text
// reports why. The one writer of the list is set_game_memory (memory.hpp).
#include "os/files.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mc {

inline constexpr std::string_view launcher_profiles_name = "launcher_profiles.json";

// The failure of reading or changing the list. The player's text depends on the kind alone; `detail` is
// for the log: the file name, or "<file name>: <system text>" for Unchangeable.
struct LauncherError {
    enum class Kind {
        NotRun,       // the game folder holds no list
        Unreadable,   // not JSON, not an object, empty, or no "profiles" object
        TooBig,       // over 4 MiB
        Unchangeable, // its size or text could not be read, or a backup, the temporary file or the rename failed
        NotKept,      // after the write it did not read back as written with the profile in it
    };
    Kind kind;
    std::string detail;
};

std::string_view launcher_error_text(LauncherError const& error);

// The whole document as a value tree, never a typed record, so that nothing the launcher wrote is lost
// when the file is written back. Its objects keep their keys in ascending byte order.
using LauncherProfiles = nlohmann::json;

// One profile as the setup reads it. Values are kept as stored, not trimmed.
struct LauncherProfile {
    std::string name;                    // empty when blank
    std::string lastVersionId;           // never blank: a profile without one counts as no profile
    std::optional<os::Path> gameDir;     // absent when blank
    std::optional<std::string> javaArgs; // absent when blank
};

enum class LoaderKind { Fabric, Quilt, Forge, NeoForge, NoLoader, Unknown };

// The name the player sees wherever an installation's loader is shown ("No mod loader").
std::string_view loader_display_name(LoaderKind kind);

struct VersionIdKind {
    LoaderKind loader = LoaderKind::Unknown;
    std::optional<std::string> gameVersion;
    std::optional<std::string> loaderVersion; // Fabric and Quilt ids only
};

// The installation used last.
struct Installation {
    std::string name;
    std::string lastVersionId; // never empty
    os::Path gameDir;          // the game folder when the profile names none
    LoaderKind loader = LoaderKind::Unknown;
    std::optional<std::string> gameVersion;
    std::optional<std::string> loaderVersion;
    std::optional<std::uint32_t> javaMajor; // from the game version's own version file
};

// The list's path as a list of one when it is there and not a folder; empty means the launcher has not
// been run on this PC.
std::vector<os::Path> launcher_profiles_path(os::Path const& game);

// The whole text within 4 MiB (TooBig), valid UTF-8; any other failure is Unchangeable.
std::expected<std::string, LauncherError> read_profiles_text(os::Path const& path);

enum class ByteOrderMark { Skipped, Refused };

// The root object when it holds a "profiles" object; with Skipped one leading byte order mark is passed
// over, a second one (or one that is refused) makes the text not JSON.
std::optional<LauncherProfiles> parse_profiles_tree(std::string_view text, ByteOrderMark mark);

// The profile under `key`; one leading byte order mark is skipped.
std::optional<LauncherProfile> parse_launcher_profiles(std::string_view text, std::string_view key);

// The first profile under `key` that the game folder's list gives; a list that cannot be read has none.
std::optional<LauncherProfile> load_launcher_profiles(os::Path const& game, std::string_view key);

// The profile with the greatest "lastUsed" among those with a "lastVersionId"; of equal times the one
// whose key sorts later wins.
std::optional<Installation> last_used_installation(os::Path const& game);

// The member's string when it is one and holds more than white space.
std::optional<std::string_view> non_blank_member(nlohmann::json const& object, std::string_view key);

// A file's text when it is at most 4 MiB and valid UTF-8.
std::optional<std::string> read_text_limited(os::Path const& path);

// What a version id starts: its loader, and the game and loader versions the id names.
VersionIdKind classify_version_id(std::string_view id);

// Digits and dots only, a digit first and at least one dot: "26.3" and "1.21.11", not "1" or "24w14a".
bool is_version_number(std::string_view text);

}
