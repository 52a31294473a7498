#pragma once
// File primitives that the safe write and the readers of the player's files rest on. Paths are made
// from UTF-8 with path_from_utf8; every call answers with a value, never an exception.
#include "os/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

using Path = std::filesystem::path;

// A path from UTF-8 text, and back to text with bad sequences replaced by U+FFFD.
Path path_from_utf8(std::string_view text);
std::string path_to_utf8(Path const& path);

enum class FileKind {
    Regular,
    Directory,
    Other, // a link the system does not follow, a device, a pipe
};

// Which file a name leads to: while a file exists no other file on the machine has its id, but a removed
// file's id may be given to a new one.
struct FileId {
    std::uint64_t volume = 0; // the device (Linux) or the volume serial number (Windows)
    std::uint64_t index = 0;  // the inode (Linux) or the file index (Windows)
    bool operator==(FileId const&) const = default;
};

using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    // When the content last changed, as the file system keeps it: some keep whole seconds or two-second
    // steps, so a file written twice within one step keeps the same time.
    FileTime modified {};
    FileId id {};
};

// One name of a folder, and what the name itself is: a link is Other, whatever it leads to.
struct FolderEntry {
    Path name; // the name alone, as the folder holds it
    FileKind kind = FileKind::Other;
};

struct FolderListing {
    std::vector<FolderEntry> entries; // in the order the system lists them, without "." and ".."
    // The system failed part way through: the entries before the failure are all there is.
    std::optional<Error> broke_off;
};

// The names in a folder, read whole before the caller looks at any. A missing folder answers
// ErrorKind::NotFound. On Windows it reaches folders at any depth, where the C++ library's listing stops
// at 260 characters. A name whose kind cannot be told (removed as it was listed) is Other.
std::expected<FolderListing, Error> list_folder(Path const& folder);

// Details of a path, following links. A missing path answers ErrorKind::NotFound.
std::expected<FileInfo, Error> file_info(Path const& path);

// What the name itself is, a link at it not followed: a link (symbolic link, junction) is Other even
// when what it leads to is missing. A name that nothing has answers ErrorKind::NotFound.
std::expected<FileKind, Error> name_kind(Path const& path);

// The absolute path of a file or folder that exists, "." and ".." gone. On Linux every link on the way
// is resolved as well; on Windows the names stay as given, as the C++ library keeps them there.
std::expected<Path, Error> canonical_path(Path const& path);

// True when the name itself is a plain file: a link to one does not count.
bool is_plain_file(Path const& path);

// False when the last part of the path names an entry of its folder only because the system ignores
// letter case (Windows), or names none; there, "stone.png" does not name "Stone.png". Where names keep
// their case (Linux) nothing else can match, so it is always true.
bool spelled_as_stored(Path const& path);

class File {
public:
    enum class Mode {
        Read,      // shared for reading, writing and deleting, so a rename elsewhere never fails for it;
                   // a pipe at the name is opened without waiting for a writer
        CreateNew, // fails with AlreadyExists when a plain file has the name; anything else there is Other
        Truncate,  // creates the file or cuts it to zero length
    };

    static std::expected<File, Error> open(Path const& path, Mode mode);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(File const&) = delete;
    File& operator=(File const&) = delete;
    ~File();

    // Reads up to buffer.size() bytes; 0 at the end of the file.
    std::expected<std::size_t, Error> read(std::span<char> buffer);
    // Reads up to buffer.size() bytes from `offset`; 0 at or past the end. Where read() goes on from
    // afterwards is not defined, so a file is read either one way or the other.
    std::expected<std::size_t, Error> read_at(std::uint64_t offset, std::span<char> buffer);
    // Details of the file that is open, whatever its name leads to now.
    std::expected<FileInfo, Error> info() const;
    std::expected<void, Error> write_all(std::string_view bytes);
    // Forces what was written to the disk (fsync, FlushFileBuffers).
    std::expected<void, Error> flush();
    std::expected<void, Error> close();
    bool is_open() const;

private:
    explicit File(std::intptr_t handle)
        : m_handle(handle)
    {
    }
    std::intptr_t m_handle;
};

// Whether a rename forces the folders it changed to disk before it answers. A batch of renames passes No
// and calls sync_folder once for each folder at the end.
enum class SyncFolder { Yes, No };

// Renames, replacing a file that has the new name.
std::expected<void, Error> replace_file(Path const& from, Path const& to, SyncFolder sync = SyncFolder::Yes);
// Renames only when nothing has the new name; otherwise AlreadyExists and nothing moves. Of two renames
// of one file at once, one fails (on Windows with a sharing violation while the other is under way, or as
// the file is gone from its old name), so a move is never answered as done twice.
std::expected<void, Error> rename_no_replace(Path const& from, Path const& to, SyncFolder sync = SyncFolder::Yes);
// Forces the folder's names (files made, renamed or removed in it) to disk, so that after a power cut
// they are found in the order they were changed. On Windows renames write through and this does nothing.
std::expected<void, Error> sync_folder(Path const& folder);
// Removes a file (not a folder).
std::expected<void, Error> remove_file(Path const& path);
// Creates the folder and every missing folder above it.
std::expected<void, Error> create_folders(Path const& path);
// Removes a file, or a folder with everything in it. A link is removed as a link: what it leads to stays.
// Nothing at the path is success. On a failure as much as could be removed is gone.
std::expected<void, Error> remove_tree(Path const& path);

#ifdef _WIN32
// The form of a path that every Win32 file call here is given, so that it reaches files at any depth:
// the old calls stop at 260 characters unless the process is long-path aware, which needs a machine
// policy the player may not have. An absolute path is first cleaned up the way the system cleans an
// ordinary one ("." and ".." parts resolved, slashes turned to backslashes, trailing dots and spaces of
// a name dropped), as the prefix turns that off, and then becomes "\\?\C:\..." or, for a share,
// "\\?\UNC\server\share\...". A relative path, and one already in the "\\?\" or "\\.\" form, is left as it
// is. Only for the system: names shown to players are the paths as they came.
Path extended_length_path(Path const& path);
#endif

}
