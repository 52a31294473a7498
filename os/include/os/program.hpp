#pragma once
// Starting other programs and asking the system to restart this one after a crash.
#include "os/error.hpp"
#include "os/files.hpp"

#include <expected>
#include <string>
#include <vector>

namespace os {

// Starts a program with the given arguments and lets it run on its own: nothing waits for it and no
// handle is kept. The arguments reach the program as they are; no shell ever reads them.
std::expected<void, Error> start_program(Path const& program, std::vector<std::string> const& arguments);

// Asks the system to start this program again after a crash or a hang, not after a reboot or an update.
// Linux has no such service; there it fails with a text that says so.
std::expected<void, Error> register_restart_after_crash();

}
