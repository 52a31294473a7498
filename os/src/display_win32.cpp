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

int small_icon_size()
{
    // Both calls exist only from Windows 8.1 and 10 (1607) on, so they are looked up rather than linked:
    // without them the system's own metric is the answer. shcore is taken only from the system folder.
    using MetricsForDpi = int(WINAPI*)(int, UINT);
    using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int effective_dpi = 0; // MDT_EFFECTIVE_DPI
    int size = 0;
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto metrics_for_dpi = user32 ? reinterpret_cast<MetricsForDpi>(
                                        reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")))
                                  : nullptr;
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto dpi_for_monitor = shcore ? reinterpret_cast<DpiForMonitor>(
                                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                                  : nullptr;
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    HMONITOR primary = MonitorFromPoint(POINT {0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (metrics_for_dpi && dpi_for_monitor && primary
        && SUCCEEDED(dpi_for_monitor(primary, effective_dpi, &dpi_x, &dpi_y)) && dpi_x > 0)
        size = metrics_for_dpi(SM_CXSMICON, dpi_x);
    else
        size = GetSystemMetrics(SM_CXSMICON);
    if (shcore) FreeLibrary(shcore);
    return size > 0 ? size : 16;
}

}
