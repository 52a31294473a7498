#pragma once
// Sets or clears environment variables for one test and puts the old values back afterwards.
#include <map>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace testing_support {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv()
    {
        for (auto const& [name, value] : m_saved)
            apply(name, value);
    }

    void set(std::string const& name, std::optional<std::string> const& value)
    {
        if (!m_saved.contains(name))
            m_saved[name] = current(name);
        apply(name, value);
    }

private:
    static std::optional<std::string> current(std::string const& name)
    {
#ifdef _WIN32
        char buffer[32768];
        DWORD n = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return std::nullopt;
        return std::string(buffer, n);
#else
        char const* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
#endif
    }

    static void apply(std::string const& name, std::optional<std::string> const& value)
    {
#ifdef _WIN32
        // UTF-8 values are widened so that non-ASCII folders reach the program as they are.
        auto widen = [](std::string const& s) {
            int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
            std::wstring w(static_cast<std::size_t>(n), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
            w.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
            return w;
        };
        SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
#else
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
#endif
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

}
