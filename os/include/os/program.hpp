#pragma once
// Starting other programs and asking the system to restart this one after a crash.
#include "os/error.hpp"
#include "os/files.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace os {

// This program's arguments as UTF-8, its own name first, from what main() was given. Windows hands main()
// the arguments in the ANSI code page, which turns most letters of other scripts (a folder named in
// Cyrillic, say) into "?", so there they are read again from the wide command line; elsewhere they are
// the bytes given.
std::vector<std::string> program_arguments(int argc, char** argv);

// Starts a program with the given arguments and lets it run on its own: nothing waits for it and no
// handle is kept. The arguments reach the program as they are; no shell ever reads them.
std::expected<void, Error> start_program(Path const& program, std::vector<std::string> const& arguments);

// Starts an installer through the Windows shell (verb "open", window shown) in its quiet update mode:
// an NSIS installer with "/S /UPDATE", an MSI package through msiexec with "/i", its quoted path and
// "/quiet". A failure is the shell's reason in words. Other systems have no such shell and always fail.
std::expected<void, std::string> start_installer_quietly(Path const& installer);
std::expected<void, std::string> start_msi_package_quietly(Path const& package);
// The words for a value of 32 or less that the shell answered.
std::string shell_failure_text(std::intptr_t code);

// Asks the system to start this program again after a crash or a hang, not after a reboot or an update.
// Linux has no such service; there it fails with a text that says so.
std::expected<void, Error> register_restart_after_crash();

}
