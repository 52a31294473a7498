#pragma once
// The processes running on this PC, as the launcher and game tests need them. None of these fails
// outward: a scan that cannot be made finds nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

using ProcessId = std::uint32_t;

// Ids of the processes whose executable file name, lower-cased, equals one of `names` (given in lower
// case), in the order the system lists them; with `first_only` the scan stops at the first. Processes of
// every session (every user) count.
std::vector<ProcessId> processes_by_name(std::span<std::string const> names, bool first_only);

// The full path of a process's executable, when it can be read.
std::optional<std::string> process_image_path(ProcessId id);

// One entry per process of this app's own session (on Linux: of its own user) whose executable name is
// one of `names`: its image path, or nothing when the path cannot be read. Empty exactly when no such
// process runs.
std::vector<std::optional<std::string>> session_processes(std::span<std::string const> names);

enum class NamedMutex {
    Exists,
    Missing,
    Unknown, // it could not be opened for another reason than its absence (access denied, say)
};

// Whether a named mutex of the system exists. Linux has none, so there it is always Missing.
NamedMutex named_mutex_state(std::string_view name);

}
