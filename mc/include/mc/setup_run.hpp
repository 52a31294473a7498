#pragma once
// The setup run: one call that prepares the player's game for the community's server. It checks that it
// may start, then works through the loader, the mods, the settings, the server and the installation, in
// that order, reports each step, and records what it did in setup-state.json. It is safe to repeat: a
// later run brings the loader, mods and packs up to date and leaves the player's settings alone.
#include "mc/folders.hpp"
#include "mc/options.hpp"
#include "mc/owner_settings.hpp"
#include "mc/pack.hpp"
#include "mc/pack_files.hpp"
#include "mc/servers.hpp"
#include "mc/setup_state.hpp"
#include "os/files.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mc {

struct SetupInputs {
    Folders folders;
    PackIndex pack;
    std::string profile_key;  // the launcher profile the setup owns
    std::string profile_name; // its name, for a new profile
    std::string time;         // "2026-01-31T18:04:05.123Z": the state's doneAt and the profile's times
    OwnerSettings owner;
    std::optional<std::string> icon; // the icon of a new profile
    std::optional<ServerEntry> server; // absent while the server's address is not known
    std::uint64_t memory_gb = 0;
    std::uint32_t frame_cap = 0;
    bool take_keys = false;        // the player chose the server's key layout
    std::optional<Preset> preset;  // the graphics preset the player chose
};

enum class SetupStep { Loader, Mods, Settings, Server, Installation };
enum class StepState { Started, File, Done, Skipped };

// The names the page knows the steps and states by: "loader", "started", ...
std::string_view setup_step_name(SetupStep step);
std::string_view step_state_name(StepState state);

// One report of a run. `done` and `total` count pack files and are only set in File reports: the files
// handled before the current one, and all of them.
struct SetupProgress {
    SetupStep step = SetupStep::Loader;
    StepState state = StepState::Started;
    std::string text; // the step's text when done, the reason when skipped
    std::size_t done = 0;
    std::size_t total = 0;

    bool operator==(SetupProgress const&) const = default;
};

struct SetupError {
    enum class Kind {
        NoLauncher,   // the launcher has never been run on this PC
        LauncherOpen, // the launcher runs while its list has to be written
        GameRunning,
        Failed, // `step` could not be done; `message` says why, for the player
    };
    Kind kind = Kind::Failed;
    SetupStep step = SetupStep::Loader;
    std::string message;

    bool operator==(SetupError const&) const = default;
};

using LauncherTest = std::function<bool()>;
using ProgressReport = std::function<void(SetupProgress const&)>;

// Runs the whole setup; the result is the state it wrote last. The callbacks are called on the caller's
// thread. Nothing is written when the run refuses to start.
std::expected<State, SetupError> run_setup(SetupInputs const& inputs, FetchSource const& source,
    LauncherTest const& launcher_running, GameTest const& game_running, ProgressReport const& report);

// The file name of the pack's first file in the shaderpacks folder; the preset switches shaders on only
// for it.
std::optional<std::string> shader_pack_name(PackIndex const& pack);

// "1 mod", "0 mods", "28 mods".
std::string count_phrase(std::size_t count, std::string_view singular, std::string_view plural);

// Copies the game folder's options.txt into an installation folder that has none yet, so a new
// installation starts with the player's own key binds and options. Answers whether it copied; any
// failure leaves things as they were and answers false.
bool touch_options_file(os::Path const& game, os::Path const& own);

// Whether two paths name the same folder, compared part by part ("." parts and a trailing separator
// do not count; letter case does).
bool same_folder(os::Path const& a, os::Path const& b);

}
