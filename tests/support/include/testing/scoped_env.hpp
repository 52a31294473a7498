#pragma once
// Sets or clears environment variables for one test and puts the old values back afterwards.
#include "text/unicode.hpp"
#include "os/environment.hpp"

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
        // Read the way it is written back (wide, as UTF-8), so that a value outside ASCII returns unchanged.
        return os::environment_variable(name);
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
            auto units = text::utf8_to_utf16_lossy(s);
            return std::wstring(units.begin(), units.end());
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
