#pragma once
// DWM attributes that mingw-w64's headers do not have yet, with the values Windows 11 gives them.
#include <windows.h>

#include <dwmapi.h>

namespace dock::win {

inline constexpr DWORD dwmwa_transitions_forcedisabled = 3;
inline constexpr DWORD dwmwa_extended_frame_bounds = 9;
inline constexpr DWORD dwmwa_cloaked = 14;
inline constexpr DWORD dwmwa_window_corner_preference = 33;
inline constexpr DWORD dwmwcp_round = 2;

}
