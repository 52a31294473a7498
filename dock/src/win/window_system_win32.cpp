// The window system of the Win32 desktop. Every call that fails is read as "nothing"; its error code is
// left unread, since the dock has no use for it beyond the fallback the caller takes.
#include "dock/win.hpp"

#include "dwm_compat.hpp"
#include "text/unicode.hpp"
#include "os/processes.hpp"

#include <windows.h>

#include <shellscalingapi.h>

#include <algorithm>

namespace dock::win {

namespace {

// An id is the handle's own value, so id 0 and the null handle turn into each other and a failed
// lookup comes out as 0.
HWND hwnd_of(WindowId w)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

WindowId id_of(HWND h)
{
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h));
}

Rect rect_of(RECT const& r)
{
    return { r.left, r.top, r.right, r.bottom };
}

// Window texts come through a zeroed buffer of 512 units; the count Windows gives is kept within it.
template <class Read> std::string read_text(Read read)
{
    wchar_t buffer[512] = {};
    // A failed read returns 0 and gives an empty string. Longer text is cut to 511 units, as the
    // last one holds the terminator; a surrogate pair split there is left to the lossy conversion.
    int n = std::clamp(read(buffer, 512), 0, 512);
    return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(buffer), static_cast<std::size_t>(n)));
}

// Returning TRUE keeps the enumeration going. The vector behind param is a local of
// top_level_windows, which is fine because EnumWindows calls back only before it returns.
BOOL CALLBACK collect_window(HWND h, LPARAM param)
{
    reinterpret_cast<std::vector<WindowId>*>(param)->push_back(id_of(h));
    return TRUE;
}

std::optional<std::uint32_t> dpi_of(HMONITOR monitor)
{
    UINT x = 0;
    UINT y = 0;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)))
        return std::nullopt;
    // Windows reports the same effective DPI for both axes, so one of them is enough.
    return x;
}

HWND insert_after(ZOrder order)
{
    switch (order.kind) {
    case ZOrder::Kind::Topmost:
        return HWND_TOPMOST;
    case ZOrder::Kind::NoTopmost:
        return HWND_NOTOPMOST;
    case ZOrder::Kind::After:
        return hwnd_of(order.after);
    case ZOrder::Kind::Keep:
        break;
    }
    // Null has the same value as HWND_TOP, so for Keep it must not reach SetWindowPos unguarded:
    // move_window adds SWP_NOZORDER and restack_window returns early.
    return nullptr;
}

// Holds no state: each method asks Windows afresh, so two calls in a row may disagree when a
// window moves or closes between them.
class Win32WindowSystem final : public WindowSystem {
public:
    std::vector<WindowId> top_level_windows() override
    {
        std::vector<WindowId> windows;
        EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
        return windows;
    }
    WindowId top_window() override { return id_of(GetTopWindow(nullptr)); }
    // Continues the walk begun by top_window, one step down the Z order; 0 means the bottom was
    // reached.
    WindowId window_below(WindowId w) override { return id_of(GetWindow(hwnd_of(w), GW_HWNDNEXT)); }

    std::string title(WindowId w) override
    {
        return read_text([&](wchar_t* b, int n) { return GetWindowTextW(hwnd_of(w), b, n); });
    }
    std::string class_name(WindowId w) override
    {
        return read_text([&](wchar_t* b, int n) { return GetClassNameW(hwnd_of(w), b, n); });
    }
    bool is_window(WindowId w) override { return IsWindow(hwnd_of(w)); }
    bool is_visible(WindowId w) override { return IsWindowVisible(hwnd_of(w)); }
    std::optional<bool> cloaked(WindowId w) override
    {
        DWORD value = 0;
        if (FAILED(DwmGetWindowAttribute(hwnd_of(w), dwmwa_cloaked, &value, sizeof value)))
            return std::nullopt;
        // The value is a set of flags telling who cloaked the window; any of them counts. An empty
        // result means unknown, not uncloaked.
        return value != 0;
    }
    bool is_minimised(WindowId w) override { return IsIconic(hwnd_of(w)); }
    bool is_maximised(WindowId w) override { return IsZoomed(hwnd_of(w)); }
    // Leaves out the invisible resize borders that window_rect includes, so the two can differ for
    // the same window.
    std::optional<Rect> extended_frame_bounds(WindowId w) override
    {
        RECT r {};
        if (FAILED(DwmGetWindowAttribute(hwnd_of(w), dwmwa_extended_frame_bounds, &r, sizeof r)))
            return std::nullopt;
        return rect_of(r);
    }
    std::optional<Rect> window_rect(WindowId w) override
    {
        RECT r {};
        if (!GetWindowRect(hwnd_of(w), &r))
            return std::nullopt;
        return rect_of(r);
    }
    std::optional<Rect> restored_rect(WindowId w) override
    {
        WINDOWPLACEMENT placement {};
        // Windows checks this length, so it has to be set before the call.
        placement.length = sizeof placement;
        if (!GetWindowPlacement(hwnd_of(w), &placement))
            return std::nullopt;
        return rect_of(placement.rcNormalPosition);
    }
    WindowStyle style(WindowId w) override
    {
        auto const ex = static_cast<std::uint64_t>(GetWindowLongPtrW(hwnd_of(w), GWL_EXSTYLE));
        constexpr std::uint64_t click_through = WS_EX_LAYERED | WS_EX_TRANSPARENT;
        // Click-through needs both bits: a window with only WS_EX_LAYERED leaves 0x80000 after the
        // mask, which is not 0x80020, so the answer is false. If the style can't be read, ex is 0
        // and all three are false.
        return { (ex & WS_EX_TOOLWINDOW) != 0, (ex & WS_EX_TOPMOST) != 0, (ex & click_through) == click_through };
    }
    bool has_owner(WindowId w) override { return GetWindow(hwnd_of(w), GW_OWNER) != nullptr; }
    WindowId root(WindowId w) override { return id_of(GetAncestor(hwnd_of(w), GA_ROOT)); }
    Pid window_pid(WindowId w) override
    {
        // Stays 0 when the window is already gone, so callers see pid 0 rather than garbage.
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd_of(w), &pid);
        return pid;
    }
    WindowId foreground() override { return id_of(GetForegroundWindow()); }
    std::optional<Rect> work_area(WindowId w) override
    {
        MONITORINFO info {};
        info.cbSize = sizeof info;
        // The nearest monitor is taken, so a window lying wholly off screen still gets a work
        // area.
        HMONITOR monitor = MonitorFromWindow(hwnd_of(w), MONITOR_DEFAULTTONEAREST);
        if (!monitor || !GetMonitorInfoW(monitor, &info))
            return std::nullopt;
        return rect_of(info.rcWork);
    }
    std::optional<std::uint32_t> monitor_dpi(WindowId w) override
    {
        return dpi_of(MonitorFromWindow(hwnd_of(w), MONITOR_DEFAULTTONEAREST));
    }
    std::optional<std::uint32_t> primary_monitor_dpi() override
    {
        // The primary monitor's top left corner is the origin of the desktop, so this point finds
        // it.
        return dpi_of(MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY));
    }
    int small_icon_metric(std::optional<std::uint32_t> dpi) override
    {
        return dpi ? GetSystemMetricsForDpi(SM_CXSMICON, *dpi) : GetSystemMetrics(SM_CXSMICON);
    }

    std::vector<Pid> processes_by_name(std::span<std::string const> names, bool first_only) override
    {
        return os::processes_by_name(names, first_only);
    }
    std::optional<std::string> process_image_path(Pid pid) override { return os::process_image_path(pid); }
    Pid own_pid() override { return GetCurrentProcessId(); }

    // Asynchronous, so the dock never waits for the threads that own the panel or the launcher.
    void move_window(WindowId w, Rect r, ZOrder order) override
    {
        // Moving also shows a hidden window, while the focus stays where it is.
        UINT flags = SWP_ASYNCWINDOWPOS | SWP_SHOWWINDOW | SWP_NOACTIVATE;
        if (order.kind == ZOrder::Kind::Keep)
            flags |= SWP_NOZORDER;
        // SetWindowPos wants a size, not edges: left 100 and right 520 become a width of 420.
        SetWindowPos(hwnd_of(w), insert_after(order), r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    }
    void restack_window(WindowId w, ZOrder order) override
    {
        // Without this return the null from insert_after would raise the window to the top.
        if (order.kind == ZOrder::Kind::Keep)
            return;
        // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
        SetWindowPos(hwnd_of(w), insert_after(order), 0, 0, 0, 0,
            SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
    void hide_window(WindowId w) override { ShowWindowAsync(hwnd_of(w), SW_HIDE); }
    void prepare_panel_window(WindowId w) override
    {
        HWND h = hwnd_of(w);
        LONG_PTR const ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
        // WS_EX_APPWINDOW forces a task bar button, so it is cleared as WS_EX_TOOLWINDOW is set;
        // the other bits are kept.
        LONG_PTR const wanted = (ex & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
        if (wanted != ex)
            SetWindowLongPtrW(h, GWL_EXSTYLE, wanted);
        BOOL disabled = TRUE;
        DwmSetWindowAttribute(h, dwmwa_transitions_forcedisabled, &disabled, sizeof disabled);
        DWORD corners = dwmwcp_round;
        // Both DWM results are ignored: a Windows that does not know the corner attribute refuses
        // it, and the panel just keeps its usual corners.
        DwmSetWindowAttribute(h, dwmwa_window_corner_preference, &corners, sizeof corners);
    }
};

}

// The caller owns the result and must keep it alive as long as the follower that uses it; run_dock
// does so by declaring it first.
std::unique_ptr<WindowSystem> make_window_system()
{
    return std::make_unique<Win32WindowSystem>();
}

}
