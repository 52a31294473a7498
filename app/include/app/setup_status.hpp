#pragma once
// Where the game stands, as the setup window shows it: whether the launcher was used and is open, whether
// the game runs, whether the installation the setup makes is complete and current, what a run would
// install, the memory the game gets, the preset the settings hold and the one this PC suits, and the
// server's key layout against the game's. Gathered afresh from the disk, the processes and the PC at
// every call; it never fails, and what it cannot read counts as absent.
#include "app/app.hpp"
#include "app/machine.hpp"
#include "mc/launcher.hpp"
#include "mc/pack.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr std::string_view no_game_folder_text = "This PC has no folder for the game.";

struct KeyRow {
    std::string action;
    std::string key;
    std::string standard; // the game's default key; empty for a mod's key
};

struct CurrentKeyRow {
    std::string action;
    std::string key; // the server's
    std::string now; // the player's
};

struct SetupView {
    std::string name;
    std::optional<std::string> problem;
    bool launcherFound = false;
    bool launcherOpen = false;
    bool gameRunning = false;
    bool working = false;
    bool ready = false;
    bool wasSetUp = false;
    bool update = false;
    bool launcherMustClose = false;
    std::string game;
    std::string loader;
    std::uint64_t mods = 0;
    bool shaderPack = false;
    double downloadMb = 0;
    std::uint64_t missingFiles = 0;
    std::uint64_t ramGb = 0;
    std::uint64_t memoryGb = 0;
    std::string suggested;
    std::optional<std::string> graphics;
    std::optional<std::string> preset;
    std::optional<std::string> chosen;
    std::vector<KeyRow> keyChanges;
    std::vector<KeyRow> modKeys;
    std::optional<bool> keysChosen;
    std::optional<std::vector<CurrentKeyRow>> keysNow;
    bool hasServer = false;
};

struct SetupBrief {
    bool ready = false;
    bool wasSetUp = false;
    bool update = false;
    bool launcherFound = false;
};

// Blocks while it hashes the pack's files: never on the main thread.
SetupView read_setup_status(App const& app);

// Nothing but the name and the reason nothing else could be told.
SetupView empty_setup_view(std::string name, std::string problem);

// The page's JSON object, keys in the view's order.
host::Json write_setup_view(SetupView const& view);
SetupBrief setup_brief_of(SetupView const& view);
host::Json write_setup_brief(SetupBrief const& brief);

// The rules behind single fields, for the PC's and the profile's raw facts.
// Whole GiB of the total memory (half a GiB added, held at the largest value); 0 when it is not known.
std::uint64_t ram_gb_from(std::optional<std::uint64_t> total_memory_bytes);
// The memory the game gets: the computed amount without a profile, 2 for a profile without Java
// arguments or whose arguments set none, else the amount the arguments give.
std::uint64_t profile_memory_gb(std::optional<mc::LauncherProfile> const& profile, std::uint64_t computed);
// "performance", "recommended" or "quality" for this PC.
std::string suggest_preset(MachineFacts const& facts);
// The pack's size in MiB with one decimal, rounded half away from zero.
double download_mb(std::vector<mc::PackFile> const& files);

// The status read that closes a guarded command. It becomes the read under way before the panel is told
// of the change, so the status calls that come while it runs (the panel's first of all) get its view
// instead of hashing the pack beside it. A fault while reading gives the failure text.
struct StatusRead;
std::shared_ptr<StatusRead> begin_status_read(App& app);
std::expected<SetupView, std::string> end_status_read(App& app, std::shared_ptr<StatusRead> const& read);

// The commands: any window may ask; neither takes the guard nor waits for a setup at work.
void setup_state(App& app, host::Invocation call);
void setup_brief(App& app, host::Invocation call);

}
