#pragma once
// The safe write of the files that the game, its mods, the launcher and the player own. Such a file is
// never rewritten in place: the new content is written beside it, forced to disk and renamed over it, and
// the file as it was before the program first changed it is kept once as "<name>.setup-backup".
#include "os/files.hpp"

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mc {

inline constexpr std::uint64_t settings_file_limit = 4'194'304;

inline constexpr std::string_view backup_suffix = ".setup-backup";
inline constexpr std::string_view latest_backup_suffix = ".setup-backup-latest";
inline constexpr std::string_view temp_suffix = ".setup-tmp";

// The path whose text is the path's text followed by the suffix ("options.txt" + ".setup-tmp").
os::Path append_to_file_name(os::Path const& path, std::string_view suffix);

struct SettingsRead {
    enum class Kind {
        Absent,   // the file does not exist
        Text,     // `value` is the whole content, unchanged (a byte order mark is kept)
        Unusable, // not a plain file, over 4 MiB or not UTF-8; `value` is the file's name
        Failed,   // `value` is "<name>: <system text>"
    };
    Kind kind;
    std::string value;
};

// `name` is the file's name as the player should read it ("options.txt", "config/iris.properties").
SettingsRead read_settings_file(os::Path const& path, std::string_view name);

enum class LatestBackup { No, Yes };

// Writes `content` to the path safely. `previous` is what the caller read from the file (nothing when it
// was absent); when given, it is saved once as the ".setup-backup" if none exists yet, and with
// LatestBackup::Yes also as ".setup-backup-latest" on every change (a failure there is ignored).
// The failure text is "<name>: <system text>"; after a failure the file at the path is unchanged and
// neither the temporary file nor a backup made by this call is left behind.
std::expected<void, std::string> write_settings_file(os::Path const& path, std::string_view name,
    std::optional<std::string_view> previous, std::string_view content, LatestBackup latest = LatestBackup::No);

enum class Created { Yes, Existed };

// Creates the file with `text` unless a plain file has the name already; that one stays as it is. The text
// goes to a ".setup-tmp" side file first, is forced to disk and only then takes the name, never replacing
// anything, so a crash or a full disk can never leave a cut-off file that later runs would keep for good.
// The folder must exist.
std::expected<Created, os::Error> create_file_once(os::Path const& path, std::string_view text);

// Read-modify-write of an installation's settings files happens under this one lock, so that two
// commands never share a ".setup-tmp" or lose each other's change. Take it in the outermost operation
// that reads and writes a file; never nest it.
std::unique_lock<std::mutex> lock_settings_files();

// Names from outside (game and loader versions, version ids) that may become a file or folder name.
bool is_safe_name(std::string_view text);
// Resource and shader pack file names that may be written into a settings line.
bool is_pack_file_name(std::string_view text);

}
