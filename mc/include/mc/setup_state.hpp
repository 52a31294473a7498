#pragma once
// setup-state.json in the installation folder: what the setup did there, so that a later run can update
// or repair it and the other commands can tell whether the installation was ever set up. The file is
// only ever replaced whole by a rename, so a reader sees either the previous record or the new one.
#include "os/files.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

inline constexpr std::string_view setup_state_file_name = "setup-state.json";
inline constexpr std::uint64_t setup_state_limit = 4'194'304;

// A file that the setup placed and owns.
struct Owned {
    std::string path;   // pack path relative to the installation folder, "/"-separated
    std::string sha512; // of the file as placed

    bool operator==(Owned const&) const = default;
};

// A pack of an earlier pack that the new pack replaced.
struct Renamed {
    std::string from;
    std::optional<std::string> to; // nothing when there is no single replacement

    bool operator==(Renamed const&) const = default;
};

struct State {
    std::string pack_name;
    std::string pack_version;
    std::string game;
    std::string loader;
    std::optional<std::string> preset; // "performance", "recommended" or "quality"
    std::vector<Owned> files;
    std::string done_at; // empty in a record written before the run completed
    bool set_up_once = false;
    std::optional<bool> game_keys; // the player's key-layout choice, nothing until one was made
    std::vector<Renamed> renamed;
    std::vector<std::string> added; // resource pack file names still to be put into the game's list
    std::vector<std::string> left;  // pack paths of an earlier pack that could not be removed

    bool operator==(State const&) const = default;
};

// Whether the installation counts as set up: a run completed once, or the record says when one did.
// No record counts as not set up.
bool counts_as_set_up(std::optional<State> const& state);

// The record in the text of a setup-state.json, or nothing for anything that is not a whole, well-typed
// record: bad JSON, a key twice, a wrong type, an entry without its required keys, or a path that names
// a place a pack could never have written to.
std::optional<State> parse_setup_state(std::string_view text);
// The file's exact text: keys in their fixed order, two blanks per level, no line break at the end.
std::string format_setup_state(State const& state);

// The record in the installation folder's setup-state.json; every problem gives nothing.
std::optional<State> read_setup_state(os::Path const& own);
// The same, except that a file the system fails to read (not a missing or malformed one) gives the
// player's text for it: a record that is there but cannot be read must not pass for a first run.
std::expected<std::optional<State>, std::string> load_setup_state(os::Path const& own);
// Replaces setup-state.json through a temporary file that is forced to disk and renamed over it. The
// failure text is "setup-state.json: <system text>"; after a failure the previous file is unchanged.
// Callers that change one field take lock_settings_files() around the read and the write.
std::expected<void, std::string> write_setup_state(os::Path const& own, State const& state);

}
