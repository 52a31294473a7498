#pragma once
// The X-ray check: keeps resource packs that make the underground see-through out of the player's game
// by moving them from "resourcepacks" into "resourcepacks-switched-off", where the game does not look.
#include "app/app.hpp"
#include "mc/pack.hpp"
#include "os/files.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr std::string_view switched_off_folder = "resourcepacks-switched-off";

struct XrayReport {
    std::vector<std::string> switchedOff; // moved aside by this call, in the order of moving
    std::vector<std::string> waiting;     // found while the game runs; they stay where they are
};

host::Json xray_report_json(XrayReport const& report);

// Task command; it never answers a failure.
void xray_check(App& app, host::Invocation call);

// Where the check looks and what it may do there.
struct XrayInput {
    std::optional<os::Path> game; // the launcher's game folder
    std::optional<os::Path> own;  // the installation folder the setup fills
    std::optional<mc::PackIndex> index;
    bool game_running = false;
};

XrayReport run_xray_check(XrayInput const& input);

// Moves the pack into the folder under its own name, else under "<stem> (<n>)<extension>" for the first
// n from 2 to 1000 that is free; it never replaces anything. The new path, or why it stayed.
std::expected<os::Path, std::string> move_pack_aside(os::Path const& pack, os::Path const& target);

}
