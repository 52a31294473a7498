#pragma once
// The pack index: the community's list of mods, shader pack and resource packs that the setup installs
// into the installation folder, in the Modrinth index format. Everything a pack names is judged here
// before any of it becomes a path: a pack may only ever write a plain file directly inside one of its
// three folders, whatever the index says.
#include "os/files.hpp"

#include "mc/download.hpp"
#include "mc/files.hpp"
#include "mc/setup_state.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// The only host that pack files are downloaded from; the setup's download agent lists it as well.
inline constexpr std::string_view mod_file_host = "cdn.modrinth.com";

inline constexpr std::uint64_t pack_index_limit = 1'048'576;
inline constexpr std::size_t pack_files_limit = 200;
inline constexpr std::uint64_t pack_file_size_limit = 67'108'864;

struct PackFile {
    std::string path;   // as written in the index: "mods/sodium.jar"
    std::string sha512; // 128 lower-case hexadecimal digits
    std::string url;    // the first accepted download address
    std::uint64_t size = 0;

    bool operator==(PackFile const&) const = default;
};

struct PackIndex {
    std::string name;
    std::string version_id;
    std::string game_version;
    std::string loader_version;
    std::vector<PackFile> files; // never empty

    bool operator==(PackIndex const&) const = default;
};

// Why the mod list could not be used or its files not placed; `text` is what the player reads.
struct PackError {
    enum class Kind {
        Unusable,    // `detail` is the reason the index was refused
        Download,    // `name` could not be downloaded, for the reason in `download`
        Damaged,     // `name` arrived with other bytes than the index promised
        GameStarted, // the game was started while the files were downloading
        Unwritable,  // `name` could not be written
    };
    Kind kind = Kind::Unusable;
    std::string name;
    std::string detail; // the reason of `Unusable`
    DownloadError download;

    static PackError unusable(std::string reason) { return { Kind::Unusable, {}, std::move(reason), {} }; }
    std::string text() const;
    bool operator==(PackError const&) const = default;
};

enum class PackFileState {
    Present,  // at its path with the expected size and SHA-512
    Disabled, // not present, but "<path>.disabled" is, with the expected bytes: the player switched it off
    Missing,  // neither; also a file at the path with other content
};

// Reads and checks a whole index document (at most 1 MiB, an optional UTF-8 byte order mark first).
std::expected<PackIndex, PackError> parse_pack_index(std::string_view document);

// Whether a pack may write to the path: "<mods|shaderpacks|resourcepacks>/<file name>" with the folder's
// ending, no way out of the folder and no name that Windows takes for something else.
std::expected<void, PackError> classify_pack_path(std::string_view path);

bool is_sha512_hex(std::string_view text);

// Whether one of the files has the path, letter case ignored: on Windows both name the same file.
bool lists_path(std::span<PackFile const> files, std::string_view path);

// The folder with the "/"-separated parts of `relative` appended as path components. It only joins:
// outside text must have passed classify_pack_path (or the caller's own rule) first.
os::Path game_path(os::Path const& folder, std::string_view relative);

// The pack folders whose files the game's settings name.
inline constexpr std::string_view resource_pack_folder = "resourcepacks";
inline constexpr std::string_view shader_pack_folder = "shaderpacks";

// The text before the first "/" of a pack path, and the text after its last "/" (the name the player
// knows the file by).
std::string_view pack_path_folder(std::string_view path);
std::string_view pack_path_file_name(std::string_view path);

// SHA-512 as 128 lower-case hexadecimal digits.
std::string file_sha512(std::string_view bytes);

// The same for bytes that arrive in pieces, so that a download is checked while it streams to disk.
class Sha512Stream {
public:
    Sha512Stream();
    ~Sha512Stream();
    Sha512Stream(Sha512Stream const&) = delete;
    Sha512Stream& operator=(Sha512Stream const&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given so far; the stream is used up.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// True when the path is a file (links followed) of exactly `size` bytes whose SHA-512 is `sha512`. The
// size is compared first; the content is hashed as it is read, so memory does not grow with the file.
// Any failure to read counts as no match.
bool file_matches(os::Path const& path, std::uint64_t size, std::string_view sha512);

// True when the path is a plain file (links followed) with the bytes an earlier run placed there. No
// pack file is larger than the index allows, so anything larger is not read at all.
bool holds_placed_bytes(os::Path const& path, std::string_view sha512);

// True when the whole file was read and its bytes have the SHA-512 `sha512`.
bool bytes_match_sha512(std::expected<std::string, ReadError> const& read, std::string_view sha512);

PackFileState pack_file_state(os::Path const& folder, PackFile const& file);

// The SHA-512s of the files this process has read, so that asking again where a pack stands reads only
// what changed. A hash is used again only while the name still leads to the same file (its id) with the
// same size and modification time. A file modified shortly before it was read is not remembered: the
// file system may keep whole seconds, or two-second steps, so a second write within the same step would
// leave all three as they were. Any thread.
class PackHashMemo {
public:
    PackHashMemo();
    ~PackHashMemo();
    PackHashMemo(PackHashMemo const&) = delete;
    PackHashMemo& operator=(PackHashMemo const&) = delete;

    // As file_matches, reading the file only when its remembered hash cannot be used.
    bool file_matches(os::Path const& path, std::uint64_t size, std::string_view sha512);
    // How many files were read in full since the memo was made.
    std::uint64_t files_read() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

PackFileState pack_file_state(os::Path const& folder, PackFile const& file, PackHashMemo& memo);

// The id in a jar's own Fabric metadata (possibly empty), or nothing for a jar of another kind, one
// that cannot be read, or a file that is no jar.
std::optional<std::string> read_mod_id(os::Path const& path);

// The mod ids of the files an earlier setup placed in the mods folder that the new pack no longer lists
// and that the player has since switched off (still there with ".disabled" and their recorded bytes), in
// the order of `owned`. A mod switched off once stays switched off when a new pack brings it under
// another name. Paths that could not be a pack's are passed over without being read.
std::vector<std::string> find_disabled_copies(std::vector<Owned> const& owned, PackIndex const& index,
    os::Path const& folder);

}
