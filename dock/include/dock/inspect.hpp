#pragma once
// What the dock learns about the desktop: the launcher's window, a window just shown, a window's show
// state, a window covering the panel. None keeps state or fails outward; a window whose facts cannot be
// read is simply not a candidate.
#include "dock/types.hpp"
#include "dock/window_system.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace dock {

// The compositor's frame when it gives a non-empty one, else the window's rectangle.
std::optional<Rect> window_frame_bounds(WindowSystem& ws, WindowId w);

// The facts of a visible, uncloaked window whose process can be named.
std::optional<WindowInfo> read_window_info(WindowSystem& ws, WindowId w);

bool window_matches_target(DockTarget const& target, WindowInfo const& info);

// The largest matching top-level window; of equal ones, the one lowest in the z-order.
std::optional<WindowInfo> find_target_window(WindowSystem& ws, DockTarget const& target);

// The window just shown or brought to the front, when it is the target.
std::optional<WindowInfo> check_candidate_window(WindowSystem& ws, DockTarget const& target, WindowId w);

ShowState window_show_state(WindowSystem& ws, WindowId w);

std::string window_class_name(WindowSystem& ws, WindowId w);

// The first ordinary window above the panel that overlaps it: not the launcher, not one of the app's
// own, not topmost and not click-through. The walk gives up after this many windows.
inline constexpr int covering_walk_limit = 4096;
std::optional<WindowId> find_covering_window(WindowSystem& ws, WindowId panel, WindowId launcher);

// The small-icon size at the primary monitor's DPI, always positive.
int small_icon_size(WindowSystem& ws);

// The file-name part of a Windows or POSIX path; empty when the path ends in a separator.
std::string_view file_name_of(std::string_view path);

}
