// Linux side of the file primitives.
#include "os/files.hpp"

#include "text/unicode.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

std::string error_text(unsigned long code)
{
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be the buffer.
    char const* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text ? std::string(text) : "error " + std::to_string(code);
}

Error error_from_code(unsigned long code)
{
    auto kind = ErrorKind::Other;
    if (code == ENOENT || code == ENOTDIR)
        kind = ErrorKind::NotFound;
    else if (code == EEXIST)
        kind = ErrorKind::AlreadyExists;
    return Error { kind, code, error_text(code) };
}

Error last_error() { return error_from_code(static_cast<unsigned long>(errno)); }

Path path_from_utf8(std::string_view text) { return Path(std::string(text)); }

std::string path_to_utf8(Path const& path) { return text::utf8_lossy(path.native()); }

namespace {

FileInfo info_from(struct stat const& st)
{
    FileInfo info;
    info.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modified = FileTime(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    info.id = FileId { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) };
    return info;
}

}

std::expected<FileInfo, Error> file_info(Path const& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A loop of links, or one the system will not follow, is there but unusable, not missing.
        if (errno == ELOOP)
            return FileInfo { FileKind::Other, 0 };
        return std::unexpected(last_error());
    }
    return info_from(st);
}

std::expected<FolderListing, Error> list_folder(Path const& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return std::unexpected(last_error());
    FolderListing result;
    for (;;) {
        errno = 0;
        dirent const* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0)
                result.broke_off = last_error();
            break;
        }
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto kind = FileKind::Other;
        if (entry->d_type == DT_REG)
            kind = FileKind::Regular;
        else if (entry->d_type == DT_DIR)
            kind = FileKind::Directory;
        else if (entry->d_type == DT_UNKNOWN) {
            // Some file systems leave the type to a look at the name itself.
            struct stat st {};
            if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                kind = info_from(st).kind;
        }
        result.entries.push_back({ Path(std::string(name)), kind });
    }
    ::closedir(listing);
    return result;
}

bool is_plain_file(Path const& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool spelled_as_stored(Path const&) { return true; }

std::expected<Path, Error> canonical_path(Path const& path)
{
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return std::unexpected(error_from_code(static_cast<unsigned long>(ec.value())));
    return canonical;
}

std::expected<FileKind, Error> name_kind(Path const& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(last_error());
    return info_from(st).kind;
}

std::expected<File, Error> File::open(Path const& path, Mode mode)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        // A pipe would hold open() until something writes to it.
        flags |= O_RDONLY | O_NONBLOCK;
        break;
    case Mode::CreateNew:
        // O_EXCL already refuses a link at the name; O_NOFOLLOW says so wherever O_EXCL is not honoured.
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case Mode::Truncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        Error error = last_error();
        // O_EXCL answers EEXIST for a folder or a link as well; only a plain file "exists already".
        if (mode == Mode::CreateNew && error.kind == ErrorKind::AlreadyExists && !is_plain_file(path)) {
            struct stat st {};
            bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            error = error_from_code(folder ? EISDIR : EEXIST);
            error.kind = ErrorKind::Other;
        }
        return std::unexpected(error);
    }
    if (mode == Mode::Read) {
        // A plain file is read as it always was; anything else keeps answering at once.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            int const status = ::fcntl(fd, F_GETFL);
            if (status >= 0)
                (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
        }
    }
    return File(fd);
}

File::File(File&& other) noexcept
    : m_handle(other.m_handle)
{
    other.m_handle = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        (void)close();
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

File::~File() { (void)close(); }

bool File::is_open() const { return m_handle >= 0; }

std::expected<std::size_t, Error> File::read(std::span<char> buffer)
{
    for (;;) {
        ssize_t n = ::read(static_cast<int>(m_handle), buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return std::unexpected(last_error());
    }
}

std::expected<std::size_t, Error> File::read_at(std::uint64_t offset, std::span<char> buffer)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(m_handle), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return std::unexpected(last_error());
    }
}

std::expected<FileInfo, Error> File::info() const
{
    struct stat st {};
    if (::fstat(static_cast<int>(m_handle), &st) != 0)
        return std::unexpected(last_error());
    return info_from(st);
}

std::expected<void, Error> File::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, Error> File::flush()
{
    if (::fsync(static_cast<int>(m_handle)) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, Error> File::close()
{
    if (m_handle < 0)
        return {};
    int fd = static_cast<int>(m_handle);
    m_handle = -1;
    // The descriptor is gone after close() whatever it answers, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, Error> sync_folder(Path const& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(last_error());
    bool synced = ::fsync(fd) == 0;
    Error error = synced ? Error {} : last_error();
    ::close(fd);
    if (!synced)
        return std::unexpected(error);
    return {};
}

namespace {

// A rename is only on disk once both folders are: without this the new name may come back after a
// power cut while a later change (a state file, a removal) has already landed. The rename itself has
// happened either way, so a failing sync does not turn it into a failure that callers would undo.
void sync_renamed(Path const& from, Path const& to, SyncFolder sync)
{
    if (sync == SyncFolder::No)
        return;
    auto const target_folder = to.parent_path();
    (void)sync_folder(target_folder);
    if (from.parent_path() != target_folder)
        (void)sync_folder(from.parent_path());
}

}

std::expected<void, Error> replace_file(Path const& from, Path const& to, SyncFolder sync)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(last_error());
    sync_renamed(from, to, sync);
    return {};
}

std::expected<void, Error> rename_no_replace(Path const& from, Path const& to, SyncFolder sync)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(last_error());
    sync_renamed(from, to, sync);
    return {};
}

std::expected<void, Error> remove_file(Path const& path)
{
    if (::unlink(path.c_str()) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, Error> remove_tree(Path const& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec)
        return std::unexpected(error_from_code(static_cast<unsigned long>(ec.value())));
    return {};
}

std::expected<void, Error> make_folder(Path const& path)
{
    if (::mkdir(path.c_str(), 0777) != 0)
        return std::unexpected(last_error());
    return {};
}

}
