#include "os/display.hpp"

#include <windows.h>

namespace os {

std::optional<std::uint32_t> text_scale_factor()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", RRF_RT_REG_DWORD,
            nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> display_frequency_hz()
{
    // The mode record the call fills is the 220-byte one; every other field starts at zero.
    static_assert(sizeof(DEVMODEW) == 220);
    DEVMODEW mode {};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return std::nullopt;
    return static_cast<std::uint32_t>(mode.dmDisplayFrequency);
}

}
