// portable: built and tested for Windows too
#include "dock/inspect.hpp"

#include "text/unicode.hpp"

#include <algorithm>

namespace dock {

namespace {

// Answers the follower's questions about windows: which one is the launcher, how it shows, and
// what covers the panel. find_target_window for scans and check_candidate_window for events apply
// the same tests in the same order, title first, then read_window_info, then
// window_matches_target, so both ways of finding the launcher agree. Nothing is kept between
// calls. Target titles and process names must already be lower case, because only the window's
// side is lowered here.
bool title_may_match(DockTarget const& target, std::string const& title)
{
    return !target.title || text::to_lower(title).find(*target.title) != std::string::npos;
}

// Touching edges do not count: with a.right and b.left both 100 the result is false, so a window
// flush against the panel does not cover it.
bool strictly_overlaps(Rect const& a, Rect const& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}

std::string_view file_name_of(std::string_view path)
{
    // A path that ends in a separator gives an empty name, which read_window_info rejects.
    auto cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::optional<Rect> window_frame_bounds(WindowSystem& ws, WindowId w)
{
    // An empty or inverted frame is treated like a failed query and gives way to the whole window
    // rectangle.
    if (auto frame = ws.extended_frame_bounds(w); frame && frame->left < frame->right && frame->top < frame->bottom)
        return frame;
    return ws.window_rect(w);
}

std::optional<WindowInfo> read_window_info(WindowSystem& ws, WindowId w)
{
    if (!ws.is_visible(w))
        return std::nullopt;
    if (ws.cloaked(w).value_or(false))
        return std::nullopt;
    // A minimised window is measured by the rectangle it returns to, so that the minimum size in
    // window_matches_target is tested against its real size.
    auto rect = ws.is_minimised(w) ? ws.restored_rect(w) : window_frame_bounds(ws, w);
    if (!rect)
        return std::nullopt;
    WindowStyle const style = ws.style(w);
    bool const owned = ws.has_owner(w);
    Pid const pid = ws.window_pid(w);
    if (pid == 0)
        return std::nullopt;
    auto path = ws.process_image_path(pid);
    if (!path)
        return std::nullopt;
    std::string_view const process = file_name_of(*path);
    if (process.empty())
        return std::nullopt;
    return WindowInfo {
        .process = std::string(process),
        .title = ws.title(w),
        .class_name = ws.class_name(w),
        .window = w,
        .rect = *rect,
        .pid = pid,
        .owned = owned,
        .tool_window = style.tool_window,
    };
}

bool window_matches_target(DockTarget const& target, WindowInfo const& info)
{
    if (info.owned || info.tool_window)
        return false;
    if (info.rect.width() < target.min_width || info.rect.height() < target.min_height)
        return false;
    std::string const process = text::to_lower(info.process);
    if (std::find(target.processes.begin(), target.processes.end(), process) == target.processes.end())
        return false;
    return title_may_match(target, info.title);
}

std::optional<WindowInfo> find_target_window(WindowSystem& ws, DockTarget const& target)
{
    std::optional<WindowInfo> best;
    std::int64_t best_area = 0;
    for (WindowId w : ws.top_level_windows()) {
        // The title is cheap to read; processes are opened only for windows that may match.
        if (target.title && !title_may_match(target, ws.title(w)))
            continue;
        auto info = read_window_info(ws, w);
        if (!info || !window_matches_target(target, *info))
            continue;
        std::int64_t const area = info->rect.width() * info->rect.height();
        // Equal areas go to the later window, which lies lower in the z-order: of two 800 by 600
        // windows, 480000 each, the lower one wins.
        if (!best || area >= best_area) {
            best = std::move(info);
            best_area = area;
        }
    }
    return best;
}

std::optional<WindowInfo> check_candidate_window(WindowSystem& ws, DockTarget const& target, WindowId w)
{
    if (target.title && !title_may_match(target, ws.title(w)))
        return std::nullopt;
    // Events can also name child windows; only a window that is its own root goes on.
    if (!ws.is_window(w) || ws.root(w) != w)
        return std::nullopt;
    auto info = read_window_info(ws, w);
    if (!info || !window_matches_target(target, *info))
        return std::nullopt;
    return info;
}

ShowState window_show_state(WindowSystem& ws, WindowId w)
{
    // A failed cloak query counts as not cloaked. Gone is tested first, so a hidden window is
    // never reported as minimised or maximised.
    if (!ws.is_window(w) || !ws.is_visible(w) || ws.cloaked(w).value_or(false))
        return ShowState::Gone;
    if (ws.is_minimised(w))
        return ShowState::Minimised;
    if (ws.is_maximised(w))
        return ShowState::Maximised;
    return ShowState::Normal;
}

std::string window_class_name(WindowSystem& ws, WindowId w)
{
    return ws.class_name(w);
}

std::optional<WindowId> find_covering_window(WindowSystem& ws, WindowId panel, WindowId launcher)
{
    auto const panel_rect = ws.window_rect(panel);
    if (!panel_rect)
        return std::nullopt;
    Pid const own = ws.own_pid();
    WindowId w = ws.top_window();
    for (int steps = 0; w != 0 && steps < covering_walk_limit; ++steps, w = ws.window_below(w)) {
        // Meeting the panel first means nothing above it qualified. Both loops share `steps`, so
        // the whole walk stays bounded even when the z-order changes under it.
        if (w == panel)
            return std::nullopt;
        if (!ws.is_visible(w) || ws.cloaked(w).value_or(false) || ws.is_minimised(w))
            continue;
        auto bounds = window_frame_bounds(ws, w);
        if (!bounds)
            continue;
        WindowStyle const style = ws.style(w);
        bool const ignored = w == launcher || ws.window_pid(w) == own;
        if (ignored || style.topmost || style.click_through || !strictly_overlaps(*bounds, *panel_rect))
            continue;
        // The first qualifying window above the panel; the walk still has to meet the panel, or the
        // panel is not where the window system says it is.
        for (WindowId below = w; below != 0 && steps < covering_walk_limit; ++steps, below = ws.window_below(below)) {
            if (below == panel)
                return w;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

int small_icon_size(WindowSystem& ws)
{
    auto const dpi = ws.primary_monitor_dpi();
    // An unknown or zero DPI asks for the system's own size, and a failed answer of 0 becomes 16
    // pixels.
    int const size = dpi && *dpi > 0 ? ws.small_icon_metric(*dpi) : ws.small_icon_metric(std::nullopt);
    return size > 0 ? size : 16;
}

}
