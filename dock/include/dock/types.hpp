#pragma once
// The plain values the dock passes around: window and process ids, rectangles, what it follows, the
// facts it reads about a window and where it last put the panel. No window system's types appear here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dock {

// A top-level window of the desktop, as the window system names it (an HWND, an X window id). 0 is none.
using WindowId = std::uint64_t;
using Pid = std::uint32_t;
using Instant = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int64_t width() const { return std::int64_t { right } - left; }
    std::int64_t height() const { return std::int64_t { bottom } - top; }
    bool operator==(Rect const&) const = default;
};

// What the dock follows: a window of one of `processes` (lower-case executable names, compared with the
// running process's lower-cased name), at least `min_width` by `min_height`, whose lower-cased title
// contains `title` when one is given.
struct DockTarget {
    std::vector<std::string> processes;
    std::optional<std::string> title;
    std::int32_t min_width = 0;
    std::int32_t min_height = 0;
};

// The launcher's own window: its processes, its title, and the least size of its main window.
DockTarget default_dock_target();

// The facts the dock reads about one top-level window.
struct WindowInfo {
    std::string process; // file name of the process's image
    std::string title;
    std::string class_name;
    WindowId window = 0;
    Rect rect; // frame bounds; the restored rectangle while minimised
    Pid pid = 0;
    bool owned = false;
    bool tool_window = false;
};

enum class ShowState { Normal, Maximised, Minimised, Gone };

enum class PlacementMode { Right, Left, Tab, Hidden, Unplaced };
enum class PanelLayer { Normal, Topmost, Hidden };

// The placement last applied to the panel. The rectangle counts for Right, Left and Tab only.
struct PanelPlacement {
    PlacementMode mode = PlacementMode::Unplaced;
    Rect rect;
    PanelLayer layer = PanelLayer::Hidden;
};

enum class ForegroundKind { Launcher, Panel, Other };

// The dock's timings and sizes; sizes are pixels at 96 DPI.
struct DockConfig {
    DockTarget target = default_dock_target();
    Millis scan_interval { 1000 };
    Millis release_when_hidden { 600'000 };
    Millis release_when_gone { 30'000 };
    std::int32_t panel_width = 420;
    std::int32_t gap = 8;
    std::int32_t tab_width = 28;
    std::int32_t tab_height = 140;
};

// The config for a Windows text scale (1 to 2.25): panel and tab sizes grow with the text, the gap does not.
DockConfig dock_config_for_text_scale(DockTarget target, double text_scale);

}
