// Windows side of the file primitives.
#include <windows.h>

#include "os/files.hpp"

#include "text/unicode.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace os {

namespace {

std::wstring wide(Path const& path) { return extended_length_path(path).native(); }

// The system's own clean-up of a path: made absolute, "." and ".." parts resolved, slashes turned to
// backslashes, trailing dots and spaces of a name dropped. Works at any length.
std::optional<std::wstring> full_path_name(std::wstring const& path)
{
    DWORD const needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::nullopt;
    std::wstring full(needed, L'\0');
    DWORD const length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return std::nullopt;
    full.resize(length);
    return full;
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

constexpr std::intptr_t no_handle = -1; // INVALID_HANDLE_VALUE

bool is_name_surrogate_reparse(HANDLE h)
{
    FILE_ATTRIBUTE_TAG_INFO tag {};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

FileTime time_from(FILETIME const& time)
{
    // FILETIME counts 100 ns steps from 1601.
    constexpr std::uint64_t steps_before_1970 = 116'444'736'000'000'000;
    constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max() / 100;
    auto const steps = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // Times the nanosecond count cannot hold (past the year 2262) are held at its end.
    auto const since_1970 = steps >= steps_before_1970
        ? static_cast<std::int64_t>(std::min(steps - steps_before_1970, most))
        : -static_cast<std::int64_t>(steps_before_1970 - steps);
    return FileTime(std::chrono::nanoseconds(since_1970 * 100));
}

std::expected<FileInfo, Error> info_of(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(h, &info))
        return std::unexpected(last_error());
    DWORD type = GetFileType(h);
    FileInfo result;
    result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        result.kind = FileKind::Directory;
    else if (type == FILE_TYPE_DISK)
        result.kind = FileKind::Regular;
    else
        result.kind = FileKind::Other;
    result.modified = time_from(info.ftLastWriteTime);
    result.id = FileId { info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow };
    return result;
}

}

std::string error_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (n && buffer) {
        text = text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(buffer), n));
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "system error " + std::to_string(code);
    return text;
}

Error error_from_code(unsigned long code)
{
    auto kind = ErrorKind::Other;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        kind = ErrorKind::NotFound;
    else if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
        kind = ErrorKind::AlreadyExists;
    return Error { kind, code, error_text(code) };
}

Error last_error() { return error_from_code(GetLastError()); }

Path path_from_utf8(std::string_view text)
{
    auto utf16 = text::utf8_to_utf16_lossy(text);
    return Path(std::wstring(utf16.begin(), utf16.end()));
}

std::string path_to_utf8(Path const& path)
{
    auto const& native = path.native();
    return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(native.data()), native.size()));
}

std::expected<FileInfo, Error> file_info(Path const& path)
{
    DWORD const share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(wide(path).c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CANT_ACCESS_FILE) {
        // A reparse point the system will not follow: look at the point itself.
        h = CreateFileW(wide(path).c_str(), 0, share, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            bool surrogate = is_name_surrogate_reparse(h);
            CloseHandle(h);
            if (surrogate)
                return FileInfo { FileKind::Other, 0 };
            SetLastError(ERROR_CANT_ACCESS_FILE);
            return std::unexpected(last_error());
        }
    }
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    auto info = info_of(h);
    CloseHandle(h);
    return info;
}

std::expected<Path, Error> canonical_path(Path const& path)
{
    // GetFinalPathNameByHandleW would resolve links as well, but Wine answers it only within 260
    // characters; this keeps what the C++ library gives on Windows, without its length limit.
    auto const full = full_path_name(path.native());
    if (!full)
        return std::unexpected(last_error());
    auto const there = file_info(Path(*full));
    if (!there)
        return std::unexpected(there.error());
    return Path(*full);
}

bool is_plain_file(Path const& path)
{
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

namespace {

// The attributes of the name itself, and its reparse tag when it is a reparse point.
std::expected<FILE_ATTRIBUTE_TAG_INFO, Error> own_attributes(std::wstring const& at)
{
    DWORD const share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(at.c_str(), 0, share, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    FILE_ATTRIBUTE_TAG_INFO tag {};
    bool const read = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
    auto const error = read ? Error {} : last_error();
    CloseHandle(h);
    if (!read)
        return std::unexpected(error);
    return tag;
}

// Symbolic links and junctions lead elsewhere; other reparse points (a cloud drive's placeholders, say)
// are the files and folders themselves.
bool is_link(DWORD attributes, DWORD tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag);
}

std::wstring joined(std::wstring const& folder, std::wstring_view name)
{
    std::wstring path = folder;
    if (!path.ends_with(L'\\'))
        path += L'\\';
    path += name;
    return path;
}

struct Entry {
    std::wstring name;
    DWORD attributes;
    DWORD tag; // a reparse point's tag, which listings keep in dwReserved0
};

struct Entries {
    std::vector<Entry> entries;
    std::optional<Error> broke_off;
};

// The names in a folder, read whole before anything in it changes: removing entries while a listing is
// under way may make it pass over others.
std::expected<Entries, Error> folder_entries(std::wstring const& folder)
{
    Entries result;
    WIN32_FIND_DATAW found {};
    HANDLE search = FindFirstFileExW(joined(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
        nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // Only a drive's root lacks "." and "..", and only there does an empty folder answer this.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return result;
        return std::unexpected(last_error());
    }
    do {
        std::wstring_view const name = found.cFileName;
        if (name != L"." && name != L"..")
            result.entries.push_back({ std::wstring(name), found.dwFileAttributes, found.dwReserved0 });
    } while (FindNextFileW(search, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES)
        result.broke_off = last_error();
    FindClose(search);
    return result;
}

// Removes what `at` (in the extended-length form) names, going into folders but never through links.
// Goes on past a failure so that as much as can go is gone, and answers the first failure.
std::expected<void, Error> remove_entry(std::wstring const& at, DWORD attributes, DWORD tag)
{
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!DeleteFileW(at.c_str()))
            return std::unexpected(last_error());
        return {};
    }
    std::optional<Error> failure;
    if (!is_link(attributes, tag)) {
        auto entries = folder_entries(at);
        if (!entries)
            failure = entries.error();
        else {
            failure = entries->broke_off;
            for (auto const& entry : entries->entries) {
                auto removed = remove_entry(joined(at, entry.name), entry.attributes, entry.tag);
                if (!removed && !failure)
                    failure = removed.error();
            }
        }
    }
    if (!RemoveDirectoryW(at.c_str()) && !failure)
        failure = last_error();
    if (failure)
        return std::unexpected(*failure);
    return {};
}

}

std::expected<FileKind, Error> name_kind(Path const& path)
{
    auto own = own_attributes(wide(path));
    if (!own)
        return std::unexpected(own.error());
    if (is_link(own->FileAttributes, own->ReparseTag) || (own->FileAttributes & FILE_ATTRIBUTE_DEVICE))
        return FileKind::Other;
    return (own->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
}

std::expected<FolderListing, Error> list_folder(Path const& folder)
{
    // An empty path would otherwise list the root of the current drive.
    if (folder.empty())
        return std::unexpected(error_from_code(ERROR_PATH_NOT_FOUND));
    auto found = folder_entries(wide(folder));
    if (!found)
        return std::unexpected(found.error());
    FolderListing listing;
    listing.broke_off = std::move(found->broke_off);
    listing.entries.reserve(found->entries.size());
    for (auto& entry : found->entries) {
        auto kind = FileKind::Regular;
        if (is_link(entry.attributes, entry.tag) || (entry.attributes & FILE_ATTRIBUTE_DEVICE))
            kind = FileKind::Other;
        else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
            kind = FileKind::Directory;
        listing.entries.push_back({ Path(std::move(entry.name)), kind });
    }
    return listing;
}

std::expected<void, Error> remove_tree(Path const& path)
{
    auto const at = wide(path);
    auto own = own_attributes(at);
    if (!own) {
        if (own.error().kind == ErrorKind::NotFound)
            return {};
        return std::unexpected(own.error());
    }
    return remove_entry(at, own->FileAttributes, own->ReparseTag);
}

Path extended_length_path(Path const& path)
{
    auto const& text = path.native();
    auto const separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    bool const prefixed = text.size() >= 4 && separator(text[0]) && separator(text[1]) && (text[2] == L'?' || text[2] == L'.')
        && separator(text[3]);
    bool const on_drive = text.size() >= 3 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'))
        && text[1] == L':' && separator(text[2]);
    bool const on_share = text.size() >= 3 && separator(text[0]) && separator(text[1]) && !separator(text[2]);
    if (prefixed || !(on_drive || on_share))
        return path;
    // The prefixed path then names what the ordinary one would have named.
    auto const cleaned = full_path_name(text);
    if (!cleaned)
        return path;
    auto const& full = *cleaned;
    // A device's name (a file named "con" in any folder, on older systems) comes back in the device form.
    if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)"))
        return Path(full);
    if (full.starts_with(LR"(\\)"))
        return Path(LR"(\\?\UNC\)" + full.substr(2));
    return Path(LR"(\\?\)" + full);
}

bool spelled_as_stored(Path const& path)
{
    // The folder's listing holds the name as it was created. Names on Windows hold no wildcards, so a
    // part that does is no name of any entry either, and fails the comparison.
    WIN32_FIND_DATAW found {};
    HANDLE search = FindFirstFileExW(wide(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return path.filename().native() == found.cFileName;
}

std::expected<File, Error> File::open(Path const& path, Mode mode)
{
    DWORD access = 0, disposition = 0, flags = FILE_ATTRIBUTE_NORMAL;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    switch (mode) {
    case Mode::Read:
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
        break;
    case Mode::CreateNew:
        access = GENERIC_WRITE;
        disposition = CREATE_NEW;
        share = FILE_SHARE_READ;
        // Mirrors O_NOFOLLOW: a link at the name is the name's own, never a way to another file.
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    case Mode::Truncate:
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        share = FILE_SHARE_READ;
        break;
    }
    HANDLE h = CreateFileW(wide(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Error error = last_error();
        // Only a plain file "exists already"; a folder or a link in the way is a failure of its own.
        if (mode == Mode::CreateNew && error.kind == ErrorKind::AlreadyExists && !is_plain_file(path)) {
            error = error_from_code(ERROR_ACCESS_DENIED);
            error.kind = ErrorKind::Other;
        }
        return std::unexpected(error);
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

File::File(File&& other) noexcept
    : m_handle(other.m_handle)
{
    other.m_handle = no_handle;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        (void)close();
        m_handle = other.m_handle;
        other.m_handle = no_handle;
    }
    return *this;
}

File::~File() { (void)close(); }

bool File::is_open() const { return m_handle != no_handle; }

std::expected<std::size_t, Error> File::read(std::span<char> buffer)
{
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(as_handle(m_handle), buffer.data(), want, &got, nullptr))
        return std::unexpected(last_error());
    return static_cast<std::size_t>(got);
}

std::expected<std::size_t, Error> File::read_at(std::uint64_t offset, std::span<char> buffer)
{
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(as_handle(m_handle), buffer.data(), want, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return std::unexpected(last_error());
    }
    return static_cast<std::size_t>(got);
}

std::expected<FileInfo, Error> File::info() const { return info_of(as_handle(m_handle)); }

std::expected<void, Error> File::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(as_handle(m_handle), bytes.data(), want, &wrote, nullptr))
            return std::unexpected(last_error());
        bytes.remove_prefix(wrote);
    }
    return {};
}

std::expected<void, Error> File::flush()
{
    if (!FlushFileBuffers(as_handle(m_handle)))
        return std::unexpected(last_error());
    return {};
}

std::expected<void, Error> File::close()
{
    if (m_handle == no_handle)
        return {};
    HANDLE h = as_handle(m_handle);
    m_handle = no_handle;
    if (!CloseHandle(h))
        return std::unexpected(last_error());
    return {};
}

std::expected<void, Error> replace_file(Path const& from, Path const& to, SyncFolder)
{
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::unexpected(last_error());
    return {};
}

std::expected<void, Error> rename_no_replace(Path const& from, Path const& to, SyncFolder)
{
    // MoveFileExW opens the file by name and renames what it opened. Two moves of one file at once could
    // then both succeed: the later one renames the earlier one's result, or, asked for the very name the
    // file has just been given, finds nothing to do and answers success. So the rename goes through a
    // handle that lets no one else open the file for deleting (which renaming needs) while it is open;
    // readers share deletion and stay out of the way.
    auto const target = full_path_name(to.native());
    if (!target)
        return std::unexpected(last_error());
    std::wstring const name = extended_length_path(Path(*target)).native();
    HANDLE h = CreateFileW(wide(from).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    std::size_t const name_bytes = name.size() * sizeof(wchar_t);
    std::vector<std::uint64_t> storage((sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) + 1);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::copy(name.begin(), name.end(), rename->FileName);
    bool const renamed = SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(storage.size() * sizeof(std::uint64_t)));
    auto const error = renamed ? Error {} : last_error();
    CloseHandle(h);
    if (!renamed)
        return std::unexpected(error);
    return {};
}

// MOVEFILE_WRITE_THROUGH has every rename on disk before it answers.
std::expected<void, Error> sync_folder(Path const&) { return {}; }

std::expected<void, Error> remove_file(Path const& path)
{
    if (!DeleteFileW(wide(path).c_str()))
        return std::unexpected(last_error());
    return {};
}

std::expected<void, Error> make_folder(Path const& path)
{
    if (!CreateDirectoryW(wide(path).c_str(), nullptr))
        return std::unexpected(last_error());
    return {};
}

}
