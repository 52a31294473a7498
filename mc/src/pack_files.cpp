// Bringing a pack's files into the installation folder through the staging folder. Downloads are hashed
// and counted while they stream to their ".part" file, so memory never grows with a file or the pack.
// Every move into place is a rename that never replaces: whatever stood at a target has first been moved
// into the staging folder, so a file that appears there in the meantime is refused rather than lost.
#include "mc/pack_files.hpp"

#include "mc/files.hpp"
#include "text/json.hpp"
#include "mc/safe_write.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace mc {

namespace {

std::function<void()>& move_hook()
{
    static std::function<void()> hook;
    return hook;
}

// What a run is about to move, written into the staging folder before the first move: for each move
// number k the target that "<k>.old" belongs to, as [[k, "mods/a.jar"], ...], so that a run killed between
// the two renames of a move leaves the player's file where the next run finds its way back.
constexpr std::string_view moves_record_name = "moves.json";
constexpr std::uint64_t moves_record_limit = 4 << 20;

os::Path old_file(os::Path const& staging, std::size_t k) { return staging / (std::to_string(k) + ".old"); }

PackError unwritable(std::string name) { return { PackError::Kind::Unwritable, std::move(name), {}, {} }; }

void remove_staging(os::Path const& staging) { (void)os::remove_tree(staging); }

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
    if (auto const standing = os::name_kind(target)) {
        // A folder in the place of a pack file is the player's own: moving it into the staging folder
        // would delete everything in it with that folder.
        if (*standing == os::FileKind::Directory)
            return std::unexpected(MoveFailure {});
        if (!os::rename_no_replace(target, old, os::SyncFolder::No))
            return std::unexpected(MoveFailure {});
        move.old = old;
        if (move_hook())
            move_hook()();
    }
    if (!os::rename_no_replace(part, target, os::SyncFolder::No))
        return std::unexpected(MoveFailure { move.old });
    return move;
}

bool is_in_mods_folder(std::string_view pack_path) { return pack_path.starts_with("mods/"); }

std::expected<void, PackError> write_moves_record(os::Path const& staging, std::vector<std::string> const& targets)
{
    nlohmann::json record = nlohmann::json::array();
    for (std::size_t k = 0; k < targets.size(); ++k)
        record.push_back({ k, targets[k] });
    auto const text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto const path = staging / os::path_from_utf8(moves_record_name);
    auto file = os::File::open(path, os::File::Mode::CreateNew);
    if (!file || !file->write_all(text) || !file->flush() || !file->close() || !os::sync_folder(staging))
        return std::unexpected(unwritable("the game folder"));
    return {};
}

// The folders the moves changed reach the disk together, before anything later (the state file,
// removals) can.
void sync_folders(std::set<os::Path> const& folders)
{
    for (auto const& folder : folders)
        (void)os::sync_folder(folder);
}

// Moves every staged file into place, or, after a failure, puts everything back. The staging folder is
// removed unless something could not be put back: then it may hold the only copy of a player's file.
std::expected<void, PackError> move_staged(os::Path const& own, os::Path const& staging, PackIndex const& pack,
    std::vector<Staged> const& staged, std::vector<std::string> const& disabled_ids)
{
    std::vector<std::string> targets;
    for (auto const& one : staged) {
        auto const& file = pack.files[one.position];
        std::string target = file.path;
        if (is_in_mods_folder(file.path) && !disabled_ids.empty()) {
            auto const id = read_mod_id(one.part);
            if (id && std::ranges::find(disabled_ids, *id) != disabled_ids.end())
                target += ".disabled";
        }
        targets.push_back(std::move(target));
    }
    if (auto written = write_moves_record(staging, targets); !written)
        return written;

    std::set<os::Path> changed { staging };
    std::vector<Move> moves;
    for (std::size_t k = 0; k < staged.size(); ++k) {
        auto const target = game_path(own, targets[k]);
        changed.insert(target.parent_path());
        auto moved = move_into_place(staged[k].part, target, old_file(staging, k));
        if (moved) {
            moves.push_back(std::move(*moved));
            continue;
        }
        bool whole = true;
        if (moved.error().moved_away && !os::rename_no_replace(*moved.error().moved_away, target))
            whole = false;
        if (!undo_moves(moves))
            whole = false;
        sync_folders(changed);
        if (whole)
            remove_staging(staging);
        auto const& file = pack.files[staged[k].position];
        return std::unexpected(unwritable(std::string(pack_path_file_name(file.path))));
    }
    sync_folders(changed);
    return {};
}

// A run killed in the middle of its moves may have left a player's file only as "<k>.old" in the
// staging folder: each one whose place is still empty goes back there. Answers the name of a file that
// could not go back; the staging folder must then be kept, as it holds the only copy.
std::optional<std::string> put_back_moved_files(os::Path const& own, os::Path const& staging)
{
    auto const bytes = read_file_limited(staging / os::path_from_utf8(moves_record_name), moves_record_limit);
    if (!bytes)
        return std::nullopt;
    auto const record = text::parse_json(*bytes);
    if (!record || !record->is_array())
        return std::nullopt;
    for (auto const& entry : *record) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() || !entry[1].is_string())
            continue;
        auto const& relative = entry[1].get_ref<std::string const&>();
        std::string_view pack_path = relative;
        if (pack_path.ends_with(".disabled"))
            pack_path.remove_suffix(std::string_view(".disabled").size());
        // The record lies in the player's folder: only a place a pack may write to is trusted.
        if (!classify_pack_path(pack_path))
            continue;
        auto const old = old_file(staging, entry[0].get<std::size_t>());
        if (!os::is_plain_file(old))
            continue;
        auto const target = game_path(own, relative);
        if (os::name_kind(target))
            continue; // the move went through, or the player put something there since
        if (!os::create_folders(target.parent_path()) || !os::rename_no_replace(old, target))
            return std::string(pack_path_file_name(pack_path));
    }
    return std::nullopt;
}

// Removes the files of the earlier pack that the new one no longer lists, where the player left them as
// they were placed (switched off or not); answers those that could not be removed.
std::vector<Owned> remove_earlier_files(os::Path const& own, PackIndex const& pack, std::vector<Owned> const& owned)
{
    std::vector<Owned> kept;
    std::set<os::Path> changed;
    for (auto const& file : owned) {
        // A state file may have been edited: only paths a pack could have written to are touched.
        if (lists_path(pack.files, file.path) || !classify_pack_path(file.path))
            continue;
        auto const path = game_path(own, file.path);
        for (auto const& candidate : { path, append_to_file_name(path, ".disabled") }) {
            if (!holds_placed_bytes(candidate, file.sha512))
                continue;
            changed.insert(candidate.parent_path());
            if (!os::remove_file(candidate) && std::ranges::find(kept, file) == kept.end())
                kept.push_back(file);
        }
    }
    sync_folders(changed);
    return kept;
}

}

void set_move_hook_for_testing(std::function<void()> hook) { move_hook() = std::move(hook); }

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
    if (auto stuck = put_back_moved_files(own, staging))
        return std::unexpected(unwritable(std::move(*stuck)));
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
