// Windows side of starting programs, the restart registration and the environment.
#include <windows.h>

#include "os/environment.hpp"
#include "os/program.hpp"

#include "mc/text.hpp"

namespace os {

namespace {

std::wstring wide(std::string_view text)
{
    auto units = mc::text::utf8_to_utf16_lossy(text);
    return std::wstring(units.begin(), units.end());
}

// Quotes one argument so that the program's start-up code reads it back exactly (the rules of the C
// runtime's command-line parser: backslashes are literal unless they precede a quote).
void append_quoted(std::wstring& line, std::wstring const& argument)
{
    if (!line.empty())
        line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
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
    DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(got);
    return mc::text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(value.data()), value.size()));
}

std::expected<void, Error> start_program(Path const& program, std::vector<std::string> const& arguments)
{
    std::wstring line;
    append_quoted(line, program.native());
    for (auto const& argument : arguments)
        append_quoted(line, wide(argument));
    // A bare name (explorer.exe) is looked for where Windows looks for programs; a path is taken as it is.
    std::wstring application = program.native();
    bool bare = !program.has_parent_path();
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info {};
    if (!CreateProcessW(bare ? nullptr : application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
            &startup, &info))
        return std::unexpected(last_error());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
}

std::expected<void, Error> register_restart_after_crash()
{
    HRESULT result = RegisterApplicationRestart(nullptr, RESTART_NO_REBOOT | RESTART_NO_PATCH);
    if (FAILED(result))
        return std::unexpected(error_from_code(static_cast<unsigned long>(result)));
    return {};
}

}
