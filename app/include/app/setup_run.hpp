#pragma once
// The setup run as the page starts it: the run's inputs gathered from the app and the PC, the run on the
// task pool under the setup guard, its progress sent to the setup window, and its outcome turned into the
// player's text or the fresh setup status.
#include "app/app.hpp"
#include "mc/setup_run.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view setup_progress_event = "setup://progress";
inline constexpr std::string_view not_a_preset_text = "That is not a settings preset.";

// The memory in GiB to give the game on a PC with this much physical memory; 2 when it is not known.
std::uint64_t game_memory_gb_from(std::optional<std::uint64_t> total_memory_bytes);
std::uint64_t game_memory_gb();

// The frame-rate cap of a preset for a display of this refresh rate: 120 when the rate is unknown or
// below 24 Hz, else the rate rounded up to a multiple of 10, at most 260.
std::uint32_t frame_cap_from_frequency(std::optional<std::uint32_t> hz);
std::uint32_t frame_cap_from_display();

// "2026-12-17T08:04:05.123Z" in UTC, the milliseconds cut; a time before 1970 gives the epoch.
std::string run_time_text(std::chrono::system_clock::time_point time);

// The profile picture as the launcher takes it: a data address of the carried PNG.
std::string profile_icon_text();

// The player's text of a run's failure, and the form the log records it in.
std::string setup_error_text(mc::SetupError const& error);
std::string setup_error_debug(mc::SetupError const& error);

// The event's payload: step, state, text, done, total, in that order.
host::Json setup_progress_payload(mc::SetupProgress const& progress);
// Sends one report to the setup window; a failure to send is logged and never stops the run.
void emit_setup_progress(App& app, mc::SetupProgress const& progress);

struct SetupRunArgs {
    std::optional<std::string> preset; // as the page sent it; checked by the work
    bool game_keys = false;
};

// "preset" absent, null or a text; "gameKeys" absent, null or a boolean. Anything else is refused with a
// text naming the argument.
std::expected<SetupRunArgs, std::string> decode_setup_run_args(host::Json const& args);

// The guarded work: inputs, the run, its records; the failure is the player's text.
std::expected<void, std::string> run_setup_work(App& app, SetupRunArgs const& args);

// The command.
void setup_run(App& app, host::Invocation call);

}
