// Windows side of starting programs, the restart registration and the environment.
#include <windows.h>
#include <shellapi.h>

#include "os/environment.hpp"
#include "os/program.hpp"

#include "text/unicode.hpp"

namespace os {

namespace {

// Starts programs through CreateProcessW and installers through the shell, and reads the
// environment and the command line as UTF-16, handing them on as UTF-8. Windows passes a program
// one string, so start_program joins its arguments with append_quoted, while shell_open takes its
// parameters already joined. The shell reports failure as a small number, which shell_failure_text
// turns into a message. None of the start functions waits for the program to finish.
std::wstring wide(std::string_view text)
{
    auto units = text::utf8_to_utf16_lossy(text);
    return std::wstring(units.begin(), units.end());
}

// Quotes one argument so that the program's start-up code reads it back exactly (the rules of the C
// runtime's command-line parser: backslashes are literal unless they precede a quote).
void append_quoted(std::wstring& line, std::wstring const& argument)
{
    if (!line.empty())
        line += L' ';
    // Backslashes alone need no quoting, so C:\a\b goes through unchanged. An empty argument must
    // take the quoted path, where it becomes "" instead of vanishing from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // The loop has no end condition of its own because a run of backslashes that reaches the end
    // must still be written before leaving.
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Doubling keeps the backslashes literal and the extra one escapes the quote: one
            // backslash and a quote become three backslashes and a quote.
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

}

std::optional<std::string> environment_variable(std::string_view name)
{
    std::wstring key = wide(name);
    // Without a buffer the call returns the size with the terminator: for "ab" that is 3. The
    // second call then returns 2, and the resize drops the terminator.
    DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    // A variable that is set but empty still has size 1, so zero means the call failed. Only "not
    // found" becomes an absent value; other failures come out as an empty string.
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(got);
    return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(value.data()), value.size()));
}

std::optional<std::string> environment_text(std::string_view name)
{
    std::wstring key = wide(name);
    DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(got);
    // A surrogate without its partner is not a character; the lossy conversion would turn it into one.
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A high unit directly followed by a low one is a pair, and both are stepped over. D83D
        // DE00 passes, while D83D 0041 or a lone DE00 makes the whole value absent.
        wchar_t unit = value[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            return std::nullopt;
    }
    return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(value.data()), value.size()));
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    int count = 0;
    // The narrow argv is limited to the process's code page, so the wide command line is the
    // source and argv only the fallback.
    wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide_arguments)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::wstring_view const argument = wide_arguments[i];
        arguments.push_back(text::utf16_to_utf8_lossy(
            std::u16string_view(reinterpret_cast<char16_t const*>(argument.data()), argument.size())));
    }
    // The array and its strings are one allocation, released only after the arguments have been
    // copied out.
    LocalFree(wide_arguments);
    return arguments;
}

std::expected<void, Error> start_program(Path const& program, std::vector<std::string> const& arguments)
{
    std::wstring line;
    // By convention the program's own name is the first item on the line, so the real arguments
    // start at index 1.
    append_quoted(line, program.native());
    for (auto const& argument : arguments)
        append_quoted(line, wide(argument));
    // A bare name (explorer.exe) is looked for where Windows looks for programs; a path is taken as it is.
    std::wstring application = program.native();
    // Without an application name, CreateProcessW takes the first item of the command line and
    // searches for it. Passing a full path separately rules out that search.
    bool bare = !program.has_parent_path();
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info {};
    // CreateProcessW may write into the command line, so it gets the local string's own buffer.
    if (!CreateProcessW(bare ? nullptr : application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
            &startup, &info))
        return std::unexpected(last_error());
    // Closing the handles does not end the program; keeping them would leak two handles for each
    // start.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
}

std::string shell_failure_text(std::intptr_t code)
{
    switch (code) {
    case 0: return "the system is out of memory or resources";
    case ERROR_FILE_NOT_FOUND: return "the installer was not found";
    case ERROR_PATH_NOT_FOUND: return "the installer's folder was not found";
    case ERROR_BAD_FORMAT: return "the installer is not a program Windows can run";
    case SE_ERR_ACCESSDENIED: return "access to the installer was denied";
    case SE_ERR_OOM: return "there is not enough memory to start the installer";
    case SE_ERR_SHARE: return "a sharing violation occurred";
    case SE_ERR_ASSOCINCOMPLETE: return "the installer's file association is incomplete";
    case SE_ERR_NOASSOC: return "no application is associated with the installer";
    case SE_ERR_DLLNOTFOUND: return "a library the installer needs was not found";
    default: return "ShellExecuteW failed with code " + std::to_string(code);
    }
}

namespace {

std::expected<void, std::string> shell_open(std::wstring const& file, std::wstring const& parameters)
{
    auto result = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW));
    // The returned handle is really a number: values above 32 mean success, and the rest are the
    // codes that shell_failure_text explains.
    if (result <= 32)
        return std::unexpected(shell_failure_text(result));
    return {};
}

}

std::expected<void, std::string> start_installer_quietly(Path const& installer)
{
    return shell_open(installer.native(), L"/S /UPDATE");
}

std::expected<void, std::string> start_msi_package_quietly(Path const& package)
{
    // The path is quoted, so a folder name with blanks reaches msiexec as one argument.
    return shell_open(L"msiexec.exe", L"/i \"" + package.native() + L"\" /quiet");
}

std::expected<void, Error> register_restart_after_crash()
{
    // The null command line restarts the app without arguments. The two flags rule out restarts
    // after an update or a reboot, leaving those after a crash or a hang.
    HRESULT result = RegisterApplicationRestart(nullptr, RESTART_NO_REBOOT | RESTART_NO_PATCH);
    if (FAILED(result))
        return std::unexpected(error_from_code(static_cast<unsigned long>(result)));
    return {};
}

}
