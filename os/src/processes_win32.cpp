// Windows side of the process scan: a ToolHelp snapshot, sessions and image paths.
#include <windows.h>

#include <tlhelp32.h>

#include "os/processes.hpp"

#include "text/unicode.hpp"

#include <algorithm>

namespace os {

namespace {

// Finds running processes by executable name in one system-wide snapshot, then narrows them to the
// caller's own session and looks up their image paths. processes_by_name supplies the ids that
// session_processes filters, and process_image_path opens each remaining process separately. A
// process can exit between those steps, in which case its slot holds an empty optional. A separate
// probe tells whether a named mutex exists.
std::string decode(wchar_t const* units, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && units[n])
        ++n;
    return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(units), n));
}

}

std::vector<ProcessId> processes_by_name(std::span<std::string const> names, bool first_only)
{
    std::vector<ProcessId> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry {};
    // Process32FirstW fails unless the structure carries its own size.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Only the snapshot's name is lowercased, so the wanted names must arrive in lower case:
        // "Game.exe" is matched by "game.exe".
        std::string name = text::to_lower(decode(entry.szExeFile, MAX_PATH));
        if (std::find(names.begin(), names.end(), name) == names.end())
            continue;
        found.push_back(entry.th32ProcessID);
        if (first_only)
            break;
    }
    CloseHandle(snapshot);
    return found;
}

std::optional<std::string> process_image_path(ProcessId id)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        return std::nullopt;
    wchar_t buffer[1024] = {};
    // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
    DWORD size = 1024;
    BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
    CloseHandle(process);
    if (!ok)
        return std::nullopt;
    return decode(buffer, std::min<DWORD>(size, 1024));
}

std::vector<std::optional<std::string>> session_processes(std::span<std::string const> names)
{
    std::vector<std::optional<std::string>> found;
    DWORD own = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own))
        return found;
    for (ProcessId id : processes_by_name(names, false)) {
        DWORD session = 0;
        // A process whose session cannot be read is left out, while one whose path cannot be read
        // stays in the list without a path.
        if (ProcessIdToSessionId(id, &session) && session == own)
            found.push_back(process_image_path(id));
    }
    return found;
}

NamedMutex named_mutex_state(std::string_view name)
{
    auto wide = text::utf8_to_utf16_lossy(name);
    std::wstring text(wide.begin(), wide.end());
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, text.c_str());
    if (mutex) {
        CloseHandle(mutex);
        return NamedMutex::Exists;
    }
    // Only this error shows that the name is absent; a denied open, for instance, leaves the
    // answer unknown.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? NamedMutex::Missing : NamedMutex::Unknown;
}

}
