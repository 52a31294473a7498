#pragma once
// The owner's settings put into an installation: key binds and the resource pack list as options.txt
// lines, the shader pack's option file and the mods' configuration files. The owner's files never
// replace one that exists: the player's own file at the same place always wins. Also the views of the
// server's key layout that the setup status shows, and taking that layout later on request.
#include "os/files.hpp"

#include "mc/options.hpp"
#include "mc/owner_settings.hpp"
#include "mc/pack.hpp"
#include "mc/settings_edits.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// The key name of a key that is not bound.
inline constexpr std::string_view unbound_key = "key.keyboard.unknown";
// The option file that the shader mod reads beside its pack: "shaderpacks/" + pack name + this.
inline constexpr std::string_view shader_options_suffix = ".txt";
// An option file of an earlier shader pack larger than this is not carried over.
inline constexpr std::uint64_t shader_options_limit = 262'144;

// A resource pack that the program carries itself rather than downloading.
bool is_carried_resource_pack(PackFile const& file);

// The options.txt pairs of the setup run: every mod bind, the game binds that differ from the game's
// default when the server's layout is taken, and the owner's resource packs followed by the pack's.
std::vector<OptionPair> write_key_binds(
    OwnerSettings const& owner, bool take_server_layout, std::vector<std::string> const& pack_entries);
// The pack's resource packs as entries of the game's list ("file/<name>"), the carried one included.
std::vector<std::string> pack_resource_entries(PackIndex const& pack);

struct UnwrittenFile {
    std::string path;  // relative to the installation folder, "/"-separated
    std::string error; // the system's text
    bool operator==(UnwrittenFile const&) const = default;
};

// Creates the owner's configuration files and the shader pack's option file where none exist. Only the
// files that could not be created are listed, in the order of the work.
std::vector<UnwrittenFile> write_shader_settings(
    os::Path const& own, OwnerSettings const& owner, std::optional<std::string_view> shader_pack);

// When the pack's shader pack got a new file name, gives the new pack the player's options of the old
// one (or the owner's, when the player's cannot be read). An option file the new pack already has stays.
// Best effort.
void carry_shader_options(os::Path const& own, std::string_view old_name, std::optional<std::string_view> new_name,
    std::optional<std::string_view> owner_shader);

// A game key of the server's layout that differs from the game's default.
struct KeyChange {
    std::string action;   // the label the player reads
    std::string key;      // the server's key
    std::string standard; // the game's default key
    bool operator==(KeyChange const&) const = default;
};

struct ModKeyRow {
    std::string action;
    std::string key;
    bool operator==(ModKeyRow const&) const = default;
};

// A game key of the server's layout beside the player's current one.
struct KeyNow {
    std::string action;
    std::string key; // the server's
    std::string now; // the player's, as options.txt holds it (the default when it has no line)
    bool operator==(KeyNow const&) const = default;
};

// The server's game keys that differ from the defaults; the toolbar keys are never shown.
std::vector<KeyChange> key_layout_changes(std::vector<Bind> const& game);
// The mod keys the server binds, as the mod key table names them.
std::vector<ModKeyRow> server_mod_keys(std::vector<Bind> const& mods);
// The same rows with the key that options.txt holds now.
std::vector<ModKeyRow> current_mod_keys(std::vector<Bind> const& mods, std::string_view options_text);

// The server's changed game keys against the player's; nothing while options.txt is missing, unreadable
// or has not been saved by the game yet (no version line).
std::optional<std::vector<KeyNow>> compare_key_layout(os::Path const& own, std::vector<Bind> const& game);
// Writes the server's game keys over the player's where they differ, the toolbar keys included. An
// absent options.txt gives an empty outcome; a file that cannot be read gives its failure.
std::expected<EditOutcome, OptionsError> take_key_layout(os::Path const& own, std::vector<Bind> const& game);
// Records in setup-state.json that the player took the server's layout. Best effort.
void record_game_keys(os::Path const& own);

// Switches the carried resource packs that are in `look_in` back on in the installation's options.txt.
// Answers the file names that were switched back on, in the order of `files`; every failure is dropped.
std::vector<std::string> readd_carried_packs(
    std::span<PackFile const> files, std::string_view folder_name, os::Path const& look_in, os::Path const& own);

}
