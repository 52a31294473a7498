#pragma once
// The game's multiplayer list, `servers.dat`: an uncompressed file in the game's binary tag format. The
// reader keeps every number as its bits and every string, name and array as its bytes, so a list read and
// written without a change comes out byte for byte the same, and everything the game keeps in the file
// that this program does not know survives the community server being put in.
#include "os/files.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

enum class NbtType : std::uint8_t {
    End = 0,
    Byte = 1,
    Short = 2,
    Int = 3,
    Long = 4,
    Float = 5,
    Double = 6,
    ByteArray = 7,
    String = 8,
    List = 9,
    Compound = 10,
    IntArray = 11,
    LongArray = 12,
};

struct NbtEntry;

// One value of the tree. What a value holds depends on its type:
// - numbers: `raw` is their big-endian bytes as read (1, 2, 4 or 8 of them);
// - strings: `raw` is their modified UTF-8 bytes, without the length;
// - byte, int and long arrays: `raw` is their bytes, without the count;
// - lists: `element` is the element type and `items` the values;
// - compounds: `entries`, in the file's order, a name possibly occurring more than once.
struct NbtValue {
    NbtType type = NbtType::Compound;
    NbtType element = NbtType::End;
    std::string raw;
    std::vector<NbtValue> items;
    std::vector<NbtEntry> entries;

    static NbtValue string(std::string modified_utf8);
    static NbtValue list(NbtType element);
    static NbtValue compound();

    bool operator==(NbtValue const&) const;
};

struct NbtEntry {
    std::string name; // raw bytes, as read
    NbtValue value;

    bool operator==(NbtEntry const& other) const { return name == other.name && value == other.value; }
};

using NbtCompound = std::vector<NbtEntry>;

struct NbtRoot {
    std::string name; // raw bytes; a new file gets the empty name
    NbtCompound body;
};

// The data with a read position.
struct NbtReader {
    std::string_view data;
    std::size_t pos = 0;

    std::size_t left() const { return data.size() - pos; }
};

// Lists and compounds are refused below this level; the root's entries are at level 1.
inline constexpr int nbt_max_level = 63;

std::optional<NbtRoot> read_servers_dat(std::string_view bytes);
std::optional<NbtCompound> read_nbt_compound(NbtReader& reader, int level);
std::optional<NbtValue> read_nbt_payload(NbtReader& reader, NbtType type, int level);

std::string write_nbt_root(NbtRoot const& root);
// Appends one compound body (entries and the end byte), or one payload of another type.
void write_nbt_tag(std::string& out, NbtValue const& value);

// Java's "modified UTF-8": U+0000 as C0 80, characters above U+FFFF as two three-byte surrogates.
// Invalid UTF-8 in the text is written as U+FFFD.
std::string to_modified_utf8(std::string_view text);
// The text of a compound's string field (the last field of that name decides), decoded leniently:
// malformed bytes and unpaired surrogates become U+FFFD. Nothing when it is absent or not a string.
std::optional<std::string> nbt_string_field(NbtCompound const& compound, std::string_view name);

// The server to put into the list: the name shown in the list and the address ("host[:port]").
struct ServerEntry {
    std::string name;
    std::string ip;
};

struct ServersError {
    enum class Kind {
        Unreadable, // not a servers list this program can read, or the new one would be too big
        BadEntry,   // the name or the address cannot go into the list
        Io,         // `message` says what failed
    };
    Kind kind;
    std::string message;
};

std::string servers_error_text(ServersError const& error);

enum class ServersChange { Unchanged, Written };

inline constexpr std::uint64_t servers_file_limit = 4'194'304;
inline constexpr std::size_t server_field_limit = 200;

// Puts the server into the list of the root (or brings the address of the entry of that name up to
// date). Entries the player hid take no part. `Written` means the tree changed.
std::expected<ServersChange, ServersError> put_server_entry(NbtCompound& root, std::string_view name,
    std::string_view address);

// Reads the folder's `servers.dat`, puts the server in, and writes the file back safely (with its
// backup) only when its bytes change. Whenever it fails the file is left as it was.
std::expected<ServersChange, ServersError> list_our_server(os::Path const& folder, ServerEntry const& entry);

}
