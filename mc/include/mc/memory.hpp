#pragma once
// The setup's own installation in the launcher: its profile in "launcher_profiles.json" with the game
// folder, the loader's version and the game's memory and garbage-collector settings, and the memory
// sizes read back out of Java arguments. set_game_memory is the only writer of the launcher's list.
#include "mc/launcher.hpp"
#include "os/files.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// Added after the memory argument when the profile has no Java arguments of its own yet.
inline constexpr std::string_view garbage_collector_args = "-XX:+UnlockExperimentalVMOptions -XX:+UseG1GC "
                                                           "-XX:G1NewSizePercent=20 -XX:G1ReservePercent=20 "
                                                           "-XX:MaxGCPauseMillis=50 -XX:G1HeapRegionSize=32M";

// What set_game_memory writes under "profiles".
struct ProfileUpdate {
    std::string key;                 // the profile's key
    std::string name;                // used only when the profile has no name
    std::string lastVersionId;       // the version the installation starts
    os::Path gameDir;                // the installation folder
    std::string time;                // "2026-01-31T18:04:05.123Z": "lastUsed", and "created" when it has none
    std::optional<std::string> icon; // used only when the profile has none; "Furnace" when absent
    std::uint64_t memoryGb = 0;      // the memory to give the game, in GiB
};

// Creates or brings up to date the profile, keeping every other key and value of the file, with the
// list as it was before the first change kept once as ".setup-backup" and before this change as
// ".setup-backup-latest". Answers the files written: none when the file already held the new text.
std::expected<std::vector<os::Path>, LauncherError> set_game_memory(os::Path const& game, ProfileUpdate const& update);

// Tests only: runs after a list is written and before it is read back, as a launcher that rewrites its
// list at that moment would.
void set_read_back_hook_for_testing(std::function<void(os::Path const&)> hook);

// The player's Java arguments with the memory set to `memoryGb`: the first "-Xmx" is replaced, later ones
// dropped, an "-Xms" above the new memory dropped. Without arguments of its own the profile gets the
// memory and the garbage-collector settings.
std::string merge_java_args(std::optional<std::string_view> old_args, std::uint64_t memoryGb);

// A Java memory size ("4G", "4096m", "512") in bytes, or nothing.
std::optional<std::uint64_t> parse_memory_size(std::string_view text);

// The last readable "-Xmx" of the arguments in whole GiB, rounded down.
std::optional<std::uint64_t> java_args_memory_gb(std::string_view args);

}
