// Bringing a pack's files into the installation folder through the staging folder. Downloads are hashed
// and counted while they stream to their ".part" file, so memory never grows with a file or the pack.
// Every move into place is a rename that never replaces: whatever stood at a target has first been moved
// into the staging folder, so a file that appears there in the meantime is refused rather than lost.
#include "mc/pack_files.hpp"

#include "mc/safe_write.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

namespace mc {

namespace {

PackError unwritable(std::string name) { return { PackError::Kind::Unwritable, std::move(name), {}, {} }; }

void remove_staging(os::Path const& staging)
{
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
}

struct Staged {
    std::size_t position; // in the pack's file list
    os::Path part;
};

// Streams one pack file into its ".part" file, checking its length and SHA-512, and forces it to disk.
std::expected<void, PackError> stage_file(PackFile const& file, os::Path const& part, FetchSource const& source)
{
    auto const name = std::string(pack_path_file_name(file.path));
    auto out = os::File::open(part, os::File::Mode::Truncate);
    if (!out)
        return std::unexpected(unwritable(name));
    Sha512Stream hash;
    std::uint64_t length = 0;
    bool write_failed = false;
    auto fetched = fetch_carried_or_download(source.agent, source.carried, file.url, file.size,
        [&](std::string_view piece) {
            length += piece.size();
            hash.update(piece);
            if (!out->write_all(piece)) {
                write_failed = true;
                return false;
            }
            return true;
        });
    // The agent reports a refused piece as a failed download; the real reason is the disk's.
    if (write_failed)
        return std::unexpected(unwritable(name));
    if (!fetched)
        return std::unexpected(PackError { PackError::Kind::Download, name, {}, std::move(fetched.error()) });
    if (length != file.size || hash.hex() != file.sha512)
        return std::unexpected(PackError { PackError::Kind::Damaged, name, {}, {} });
    if (!out->flush() || !out->close())
        return std::unexpected(unwritable(name));
    return {};
}

struct Move {
    os::Path target;
    std::optional<os::Path> old; // where the file that stood at the target went
};

// Puts back what the moves changed, latest first; answers whether all of it went back.
bool undo_moves(std::vector<Move> const& moves)
{
    bool whole = true;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        if (!os::remove_file(it->target))
            whole = false;
        if (it->old && !os::rename_no_replace(*it->old, it->target))
            whole = false;
    }
    return whole;
}

// One staged file moved to its target. On failure `moved_away` tells whether what stood there is still
// in the staging folder.
struct MoveFailure {
    std::optional<os::Path> moved_away;
};

std::expected<Move, MoveFailure> move_into_place(os::Path const& part, os::Path const& target, os::Path const& old)
{
    if (!os::create_folders(target.parent_path()))
        return std::unexpected(MoveFailure {});
    Move move { target, std::nullopt };
    std::error_code ec;
    auto const standing = std::filesystem::symlink_status(target, ec);
    if (!ec && standing.type() != std::filesystem::file_type::not_found) {
        // A folder in the place of a pack file is the player's own: moving it into the staging folder
        // would delete everything in it with that folder.
        if (standing.type() == std::filesystem::file_type::directory)
            return std::unexpected(MoveFailure {});
        if (!os::rename_no_replace(target, old))
            return std::unexpected(MoveFailure {});
        move.old = old;
    }
    if (!os::rename_no_replace(part, target))
        return std::unexpected(MoveFailure { move.old });
    return move;
}

bool is_in_mods_folder(std::string_view pack_path) { return pack_path.starts_with("mods/"); }

// Moves every staged file into place, or, after a failure, puts everything back. The staging folder is
// removed unless something could not be put back: then it may hold the only copy of a player's file.
std::expected<void, PackError> move_staged(os::Path const& own, os::Path const& staging, PackIndex const& pack,
    std::vector<Staged> const& staged, std::vector<std::string> const& disabled_ids)
{
    std::vector<Move> moves;
    for (std::size_t k = 0; k < staged.size(); ++k) {
        auto const& file = pack.files[staged[k].position];
        auto target = game_path(own, file.path);
        if (is_in_mods_folder(file.path) && !disabled_ids.empty()) {
            auto const id = read_mod_id(staged[k].part);
            if (id && std::ranges::find(disabled_ids, *id) != disabled_ids.end())
                target = append_to_file_name(target, ".disabled");
        }
        auto moved = move_into_place(staged[k].part, target, staging / (std::to_string(k) + ".old"));
        if (moved) {
            moves.push_back(std::move(*moved));
            continue;
        }
        bool whole = true;
        if (moved.error().moved_away && !os::rename_no_replace(*moved.error().moved_away, target))
            whole = false;
        if (!undo_moves(moves))
            whole = false;
        if (whole)
            remove_staging(staging);
        return std::unexpected(unwritable(std::string(pack_path_file_name(file.path))));
    }
    return {};
}

// Removes the files of the earlier pack that the new one no longer lists, where the player left them as
// they were placed (switched off or not); answers those that could not be removed.
std::vector<Owned> remove_earlier_files(os::Path const& own, PackIndex const& pack, std::vector<Owned> const& owned)
{
    std::vector<Owned> kept;
    for (auto const& file : owned) {
        // A state file may have been edited: only paths a pack could have written to are touched.
        if (lists_path(pack.files, file.path) || !classify_pack_path(file.path))
            continue;
        auto const path = game_path(own, file.path);
        for (auto const& candidate : { path, append_to_file_name(path, ".disabled") }) {
            if (!holds_placed_bytes(candidate, file.sha512))
                continue;
            if (!os::remove_file(candidate) && std::ranges::find(kept, file) == kept.end())
                kept.push_back(file);
        }
    }
    return kept;
}

}

std::expected<PackOutcome, PackError> install_pack_files(os::Path const& own, PackIndex const& pack,
    std::vector<Owned> const& owned, FetchSource const& source, GameTest const& game_running,
    FileReport const& report)
{
    // A checked index never fails this; an index put together elsewhere must not lead a path outside.
    for (auto const& file : pack.files) {
        if (auto fine = classify_pack_path(file.path); !fine)
            return std::unexpected(std::move(fine.error()));
    }

    auto const staging = own / os::path_from_utf8(staging_folder_name);
    remove_staging(staging);
    if (!os::create_folders(staging))
        return std::unexpected(unwritable("the game folder"));

    auto const total = pack.files.size();
    std::vector<Staged> staged;
    for (std::size_t i = 0; i < total; ++i) {
        if (report)
            report(i, total);
        auto const& file = pack.files[i];
        // A file in place, or switched off by the player, is not fetched again.
        if (pack_file_state(own, file) != PackFileState::Missing)
            continue;
        auto part = staging / (std::to_string(i) + ".part");
        if (auto done = stage_file(file, part, source); !done) {
            remove_staging(staging);
            return std::unexpected(std::move(done.error()));
        }
        staged.push_back({ i, std::move(part) });
    }
    if (report)
        report(total, total);
    if (game_running && game_running()) {
        remove_staging(staging);
        return std::unexpected(PackError { PackError::Kind::GameStarted, {}, {}, {} });
    }

    auto const disabled_ids = find_disabled_copies(owned, pack, own);
    if (auto moved = move_staged(own, staging, pack, staged, disabled_ids); !moved)
        return std::unexpected(std::move(moved.error()));
    remove_staging(staging);

    PackOutcome outcome;
    outcome.files.reserve(total);
    for (auto const& file : pack.files)
        outcome.files.push_back({ file.path, file.sha512 });
    outcome.kept = remove_earlier_files(own, pack, owned);
    return outcome;
}

}
