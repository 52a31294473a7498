/*
 * Starts a program with its standard output sent to a file, through CreateProcessW on Windows and
 * posix_spawn elsewhere. m_process stays -1 when the start fails, which turns kill_now and wait
 * into no-ops. kill_now ends by calling wait, and wait sets m_ended, so a process is neither
 * killed nor waited for twice.
 */
#include "testing/spawned_program.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace testing_support {

#ifdef _WIN32

namespace {

// The rules of the C runtime's command-line parser: backslashes are literal unless they precede a quote.
void append_quoted(std::wstring& line, std::wstring const& argument)
{
    if (!line.empty())
        line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: two of them and a
        // quote become five and a quote. Before another character they are written as counted.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes are doubled: an argument ending in one is
    // written with two, and the parser does not take the quote as escaped.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}

SpawnedProgram::SpawnedProgram(std::filesystem::path const& program, std::vector<std::string> const& arguments,
    std::filesystem::path const& output)
{
    // The handle must be inheritable, as the child receives it as its standard output.
    SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    std::wstring line;
    append_quoted(line, program.native());
    for (auto const& argument : arguments)
        append_quoted(line, std::filesystem::u8path(argument).native());
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info {};
    // CreateProcessW may modify the command line, so it gets the string's own writable buffer.
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        m_process = reinterpret_cast<std::intptr_t>(info.hProcess);
    }
    CloseHandle(out);
}

SpawnedProgram::~SpawnedProgram()
{
    if (!started())
        return;
    if (!m_ended)
        kill_now();
    // The process handle stays open after wait, so it is closed here even for a program that has
    // already ended.
    CloseHandle(reinterpret_cast<HANDLE>(m_process));
}

bool SpawnedProgram::started() const { return m_process != -1; }

void SpawnedProgram::kill_now()
{
    if (!started() || m_ended)
        return;
    TerminateProcess(reinterpret_cast<HANDLE>(m_process), 9);
    wait();
}

void SpawnedProgram::wait()
{
    if (!started() || m_ended)
        return;
    WaitForSingleObject(reinterpret_cast<HANDLE>(m_process), INFINITE);
    m_ended = true;
}

#else

SpawnedProgram::SpawnedProgram(std::filesystem::path const& program, std::vector<std::string> const& arguments,
    std::filesystem::path const& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all { program.string() };
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must stay unchanged and alive until the spawn.
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        m_process = pid;
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedProgram::~SpawnedProgram()
{
    if (started() && !m_ended)
        kill_now();
}

bool SpawnedProgram::started() const { return m_process != -1; }

void SpawnedProgram::kill_now()
{
    if (!started() || m_ended)
        return;
    ::kill(static_cast<pid_t>(m_process), SIGKILL);
    wait();
}

void SpawnedProgram::wait()
{
    if (!started() || m_ended)
        return;
    int status = 0;
    // A signal may interrupt the wait, so EINTR alone repeats it.
    while (::waitpid(static_cast<pid_t>(m_process), &status, 0) < 0 && errno == EINTR) {
    }
    m_ended = true;
}

#endif

}
