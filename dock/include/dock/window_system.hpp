#pragma once
// The window system the dock follows, reduced to the questions it asks and the few things it does.
// Windows and X11 each implement it on the dock thread; tests use a fake. Every query may fail: a
// failure reads as "nothing" (nullopt, 0, empty text, false) and is never reported further.
#include "dock/types.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dock {

// The style marks of a window that the dock reads.
struct WindowStyle {
    bool tool_window = false; // kept out of the task bar (WS_EX_TOOLWINDOW)
    bool topmost = false; // floats above ordinary windows (WS_EX_TOPMOST)
    bool click_through = false; // layered and transparent to the mouse (WS_EX_LAYERED | WS_EX_TRANSPARENT)
};

// Where a move or restack puts a window in the z-order.
struct ZOrder {
    enum class Kind { Keep, Topmost, NoTopmost, After };
    Kind kind = Kind::Keep;
    WindowId after = 0; // for After: the window to go right below

    static ZOrder keep() { return {}; }
    static ZOrder topmost() { return { Kind::Topmost, 0 }; }
    static ZOrder no_topmost() { return { Kind::NoTopmost, 0 }; }
    static ZOrder below(WindowId w) { return { Kind::After, w }; }
    bool operator==(ZOrder const&) const = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Every top-level window, top of the z-order first.
    virtual std::vector<WindowId> top_level_windows() = 0;
    // The z-order one window at a time: the top window, then the one below each; 0 ends the walk.
    virtual WindowId top_window() = 0;
    virtual WindowId window_below(WindowId w) = 0;

    virtual std::string title(WindowId w) = 0;
    virtual std::string class_name(WindowId w) = 0;
    virtual bool is_window(WindowId w) = 0;
    virtual bool is_visible(WindowId w) = 0;
    // Hidden by the compositor (another virtual desktop, say); nullopt when the question fails.
    virtual std::optional<bool> cloaked(WindowId w) = 0;
    virtual bool is_minimised(WindowId w) = 0;
    virtual bool is_maximised(WindowId w) = 0;
    // The visible frame as the compositor draws it, without invisible resize borders or shadows.
    virtual std::optional<Rect> extended_frame_bounds(WindowId w) = 0;
    // The window's whole rectangle as the window system keeps it.
    virtual std::optional<Rect> window_rect(WindowId w) = 0;
    // The rectangle a minimised window returns to.
    virtual std::optional<Rect> restored_rect(WindowId w) = 0;
    virtual WindowStyle style(WindowId w) = 0;
    virtual bool has_owner(WindowId w) = 0;
    virtual WindowId root(WindowId w) = 0;
    virtual Pid window_pid(WindowId w) = 0;
    virtual WindowId foreground() = 0;
    // The work area of the monitor nearest to the window, and that monitor's DPI.
    virtual std::optional<Rect> work_area(WindowId w) = 0;
    virtual std::optional<std::uint32_t> monitor_dpi(WindowId w) = 0;
    virtual std::optional<std::uint32_t> primary_monitor_dpi() = 0;
    // The small-icon width the system gives for a DPI, or for the system's own DPI when none is given.
    virtual int small_icon_metric(std::optional<std::uint32_t> dpi) = 0;

    // Process ids by lower-case executable name, every session; with `first_only` the scan stops at the first.
    virtual std::vector<Pid> processes_by_name(std::span<std::string const> names, bool first_only) = 0;
    virtual std::optional<std::string> process_image_path(Pid pid) = 0;
    virtual Pid own_pid() = 0;

    // Moves and shows a window at `rect` without activating it, placed in the z-order as `order` says.
    // Never waits for the thread that owns the window.
    virtual void move_window(WindowId w, Rect rect, ZOrder order) = 0;
    // Changes only the window's place in the z-order, without activating it; never waits.
    virtual void restack_window(WindowId w, ZOrder order) = 0;
    // Hides a window without waiting for its thread.
    virtual void hide_window(WindowId w) = 0;
    // Makes a freshly handed-out panel window a tool window without task-bar button, with no open or
    // close animation and with round corners, as far as the system has these.
    virtual void prepare_panel_window(WindowId w) = 0;
};

}
