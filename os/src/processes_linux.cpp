// Linux stand-in for the process scan: /proc. A "session" here is the processes of this user.
#include "os/processes.hpp"

#include "text/unicode.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

std::optional<std::string> read_link(std::string const& path)
{
    // readlink writes no terminator, so the returned count alone sets the final length.
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0)
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// The executable's file name: from the exe link when it can be read (another user's cannot), else the
// kernel's short name of the process.
std::string executable_name(ProcessId id)
{
    std::string base = "/proc/" + std::to_string(id);
    if (auto exe = read_link(base + "/exe")) {
        // A deleted executable reads as "<path> (deleted)".
        std::string path = *exe;
        // The suffix is 10 characters: "/usr/bin/foo (deleted)" goes from 22 to 12, leaving
        // "/usr/bin/foo".
        if (path.ends_with(" (deleted)"))
            path.resize(path.size() - 10);
        // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole string.
        return path.substr(path.rfind('/') + 1);
    }
    std::ifstream comm(base + "/comm");
    // Stays empty if the process has ended and comm cannot be opened.
    std::string name;
    std::getline(comm, name);
    return name;
}

std::vector<ProcessId> all_processes()
{
    std::vector<ProcessId> ids;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return ids;
    while (dirent* entry = ::readdir(dir)) {
        char const* name = entry->d_name;
        // Only all-digit names are processes; /proc also holds entries such as "self" and
        // "meminfo".
        if (!*name || !std::all_of(name, name + std::char_traits<char>::length(name), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        ids.push_back(static_cast<ProcessId>(std::strtoul(name, nullptr, 10)));
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes a first-only search settle on the lowest matching
    // id.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<uid_t> process_owner(ProcessId id)
{
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(id)).c_str(), &st) != 0)
        return std::nullopt;
    return st.st_uid;
}

}

std::vector<ProcessId> processes_by_name(std::span<std::string const> names, bool first_only)
{
    std::vector<ProcessId> found;
    for (ProcessId id : all_processes()) {
        // Only the process's side is lowered, so the caller's names must already be lower case:
        // "Foo" in the list would not match a process "foo".
        std::string name = text::to_lower(text::utf8_lossy(executable_name(id)));
        if (std::find(names.begin(), names.end(), name) == names.end())
            continue;
        found.push_back(id);
        if (first_only)
            break;
    }
    return found;
}

std::optional<std::string> process_image_path(ProcessId id)
{
    auto path = read_link("/proc/" + std::to_string(id) + "/exe");
    if (!path)
        return std::nullopt;
    return text::utf8_lossy(*path);
}

// One element for each matching process of this user; an element without a value is a process
// whose exe link could not be read, so the size still counts it.
std::vector<std::optional<std::string>> session_processes(std::span<std::string const> names)
{
    std::vector<std::optional<std::string>> found;
    uid_t const own = ::getuid();
    // Asks for all matches, since the first may belong to another user.
    for (ProcessId id : processes_by_name(names, false)) {
        // A process that ended after the scan has no owner to read and is passed over.
        auto owner = process_owner(id);
        if (owner && *owner == own)
            found.push_back(process_image_path(id));
    }
    return found;
}

// Answers Missing whatever the name.
NamedMutex named_mutex_state(std::string_view) { return NamedMutex::Missing; }

}
