#pragma once
// The pack's files brought into the installation folder. Everything new is first downloaded into the
// staging folder, checked against its size and SHA-512 as it streams to disk, and only when every file
// has arrived are they moved into place; a failed move puts back what the earlier moves changed. Files of
// an earlier pack that the new pack no longer lists are then removed, unless the player changed them.
#include "mc/fabric.hpp"
#include "mc/pack.hpp"
#include "mc/setup_state.hpp"
#include "os/files.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace mc {

// What the setup fetches with: the download agent and the files the program carries ("bundled:").
struct FetchSource {
    HttpAgent& agent;
    std::span<CarriedFile const> carried;
};

struct PackOutcome {
    std::vector<Owned> files; // every file of the pack, in pack order
    std::vector<Owned> kept;  // files of the earlier pack that could not be removed, each once
};

// Called before each pack file with (files handled so far, number of pack files), and once more at the end.
using FileReport = std::function<void(std::size_t done, std::size_t total)>;
// Whether the game runs now; asked once, after the last download and before anything is moved.
using GameTest = std::function<bool()>;

// In the installation folder: "<i>.part" holds the download of the pack's i-th file, "<k>.old" what
// stood where the k-th moved file went, until every move has succeeded, and "moves.json" where each
// "<k>.old" came from. A run first puts back every "<k>.old" whose place is empty (a run killed between
// the two renames of a move), then clears the folder.
inline constexpr std::string_view staging_folder_name = ".setup-staging";

// `owned` are the files the previous state recorded (empty without one). On failure the installation
// folder is as it was, less the staging folder; only when a failed move could not be undone is the
// staging folder left, since it may hold the only copy of a file that stood in the way.
// Tests only: runs between moving what stood at a target into the staging folder and moving the new file
// to the target.
void set_move_hook_for_testing(std::function<void()> hook);

std::expected<PackOutcome, PackError> install_pack_files(os::Path const& own, PackIndex const& pack,
    std::vector<Owned> const& owned, FetchSource const& source, GameTest const& game_running,
    FileReport const& report);

}
