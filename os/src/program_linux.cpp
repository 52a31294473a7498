// Linux side of starting programs and reading the environment.
#include "os/environment.hpp"
#include "os/program.hpp"

#include "text/unicode.hpp"

#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Starts programs as child processes that inherit this process's environment, and reads variables
// and arguments as strings. A started program is given its own process group, and a detached
// thread collects its exit status, so callers learn only whether the start worked. Installer
// starts and crash restart return an error at once on this system.
extern char** environ;

namespace os {

std::optional<std::string> environment_variable(std::string_view name)
{
    char const* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return text::utf8_lossy(value);
}

std::optional<std::string> environment_text(std::string_view name)
{
    char const* value = std::getenv(std::string(name).c_str());
    // Text that is not valid UTF-8 counts as unset here, whereas environment_variable returns a
    // repaired copy.
    if (!value || !text::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::expected<void, Error> start_program(Path const& program, std::vector<std::string> const& arguments)
{
    std::vector<std::string> argv_text;
    argv_text.push_back(program.native());
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv_text, so that vector must be complete first:
    // growing it later could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The group id keeps its default of 0, which makes the child lead a new group, so a Ctrl+C in
    // the terminal does not reach it. The empty mask set below keeps signals blocked in the
    // calling thread from staying blocked in the program.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    pid_t child = 0;
    // glibc reports a program that cannot be run through the return value, not through the child.
    int rc = ::posix_spawn(&child, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // The error number is the return value itself; errno is not used.
    if (rc != 0)
        return std::unexpected(error_from_code(static_cast<unsigned long>(rc)));
    // Nobody waits for the program; a thread of its own reaps it so it never lingers as a zombie.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return {};
}

std::string shell_failure_text(std::intptr_t code)
{
    return "ShellExecuteW failed with code " + std::to_string(code);
}

std::expected<void, std::string> start_installer_quietly(Path const&)
{
    return std::unexpected(std::string("installers are started only on Windows"));
}

std::expected<void, std::string> start_msi_package_quietly(Path const&)
{
    return std::unexpected(std::string("installers are started only on Windows"));
}

std::expected<void, Error> register_restart_after_crash()
{
    Error error;
    error.kind = ErrorKind::Other;
    error.code = static_cast<unsigned long>(ENOSYS);
    error.text = "this system has no restart after a crash";
    return std::unexpected(error);
}

}
