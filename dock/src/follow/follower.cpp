// portable: built and tested for Windows too
#include "dock/follower.hpp"

#include "dock/inspect.hpp"
#include "dock/placement.hpp"

#include <algorithm>
#include <array>

namespace dock {

namespace {

// Keeps the panel window beside the launcher window, or over its edge, from two inputs: window
// events and a timer step. on_win_event and tick both take the m_borrowed flag, so neither runs
// inside the other, and both lead to update_panel, which computes a placement, compares it with
// m_placement and touches the windows only where something differs. start comes first and finish
// last; once finish has begun, events and steps return at once. Hooks make the panel react
// quickly, while the timer looks again, so a missed event is made up for at a later step.
constexpr std::uint32_t burst_steps = 15;
// A burst is 15 steps of 20 ms, about 300 ms of close following after an event; without one the
// step is 100 ms while a launcher or a panel exists and 250 ms with neither.
constexpr std::uint32_t burst_period_ms = 20;
constexpr std::uint32_t idle_period_ms = 250;
constexpr std::uint32_t follow_period_ms = 100;
constexpr Millis raise_interval { 150 };
constexpr Millis retry_delay { 5000 };

constexpr std::array<EventRange, 2> system_ranges { {
    { event::foreground, event::foreground },
    { event::show, event::show },
} };

// Hooked for the launcher's process by attach_launcher and removed by launcher_gone; events of
// that process's other windows still arrive and are sorted out in on_win_event.
constexpr std::array<EventRange, 5> launcher_ranges { {
    { event::move_size_start, event::move_size_end },
    { event::minimize_start, event::minimize_end },
    { event::destroy, event::hide },
    { event::location_change, event::location_change },
    { event::cloaked, event::uncloaked },
} };

// Time between two instants; a clock read out of order counts as no time.
Millis since(Instant from, Instant now)
{
    // `from` can lie after `now`: tick reads the clock once at its start, while launcher_gone and
    // update_panel read it again later in the same step, and the result is then 0 instead of a
    // negative time.
    return now > from ? std::chrono::duration_cast<Millis>(now - from) : Millis { 0 };
}

bool beside(PlacementMode mode)
{
    return mode == PlacementMode::Right || mode == PlacementMode::Left;
}

// Holds the follower's state for one step or event; a second entry while it is held is refused.
class Borrow {
public:
    // m_taken must read the flag before the body sets it; a refused entry has m_taken false and
    // leaves the flag alone on exit, so the outer holder stays in charge.
    explicit Borrow(bool& flag)
        : m_flag(flag)
        , m_taken(!flag)
    {
        m_flag = true;
    }
    ~Borrow()
    {
        if (m_taken)
            m_flag = false;
    }
    Borrow(Borrow const&) = delete;
    Borrow& operator=(Borrow const&) = delete;
    bool taken() const { return m_taken; }

private:
    bool& m_flag;
    bool m_taken;
};

}

// Escapes quotes and backslashes so that names stay apart in the log: the names a"b and c become
// ["a\"b", "c"], and no names give [].
std::string quoted_name_list(std::vector<std::string> const& names)
{
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ", ";
        out += '"';
        for (char c : names[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

DockFollower::DockFollower(DockConfig config, std::unique_ptr<DockHost> host, DockSystem system)
    : m_config(std::move(config))
    , m_host(std::move(host))
    , m_system(std::move(system))
{
}

std::optional<WindowId> DockFollower::attached_window() const
{
    if (!m_attached)
        return std::nullopt;
    return m_attached->window;
}

void DockFollower::log(LogLevel level, std::string const& text) const
{
    if (m_system.log)
        m_system.log(level, text);
}

void DockFollower::start()
{
    log(LogLevel::Info, "dock: watching for a window of " + quoted_name_list(m_config.target.processes));
    m_system_hooks = install_win_event_hooks(system_ranges, 0);
    if (m_system_hooks.size() < system_ranges.size())
        log(LogLevel::Warn, "dock: system-wide window event hooks failed, relying on the timer");
    m_timer_period = idle_period_ms;
    m_system.timer.arm(idle_period_ms);
    tick();
}

void DockFollower::finish()
{
    Borrow borrow(m_borrowed);
    // Nothing arms the timer again once the thread is ending.
    m_finishing = true;
    m_system.timer.stop();
    for (HookHandle hook : m_system_hooks)
        m_system.hooks.remove(hook);
    m_system_hooks.clear();
    // Must run while m_panel is still set: with a launcher attached it hides the panel, removes
    // the launcher's hooks and sends the host any pending panel_hidden before the window is
    // destroyed.
    launcher_gone();
    if (m_panel) {
        m_host->destroy_panel_window();
        m_panel.reset();
    }
}

std::vector<HookHandle> DockFollower::install_win_event_hooks(std::span<EventRange const> ranges, Pid pid)
{
    return m_system.hooks.install(ranges, pid);
}

void DockFollower::arm_timer(std::uint32_t period_ms)
{
    if (m_finishing)
        return;
    m_system.timer.arm(period_ms);
    m_timer_period = period_ms;
}

// Restarts the count, so a run of events keeps the timer fast until about 300 ms after the last
// one. A timer already at the burst period is not armed again.
void DockFollower::start_burst()
{
    m_burst = burst_steps;
    if (m_timer_period != burst_period_ms)
        arm_timer(burst_period_ms);
}

ForegroundKind DockFollower::classify(WindowId w) const
{
    if (m_attached && w == m_attached->window)
        return ForegroundKind::Launcher;
    if (m_panel && w == *m_panel)
        return ForegroundKind::Panel;
    return ForegroundKind::Other;
}

// Puts the window above the ordinary windows without leaving it topmost: the first call lifts it
// over them, the second takes the mark away and leaves it at the top of the ordinary ones.
void DockFollower::toggle_topmost(WindowId w)
{
    m_system.windows.restack_window(w, ZOrder::topmost());
    m_system.windows.restack_window(w, ZOrder::no_topmost());
}

void DockFollower::on_win_event(std::uint32_t ev, WindowId w, std::int32_t object, std::int32_t child)
{
    // Object and child 0 mean the window itself; other values report on parts of it, such as the
    // caret or a menu.
    if (object != 0 || child != 0)
        return;
    Borrow borrow(m_borrowed);
    if (!borrow.taken() || m_finishing)
        return;
    WindowSystem& ws = m_system.windows;

    if (ev == event::foreground) {
        if (!m_attached) {
            if (auto found = check_candidate_window(ws, m_config.target, w))
                attach_launcher(*found);
        }
        // Classified after a possible attach, since the result depends on m_attached, and before
        // update_panel, which shows a tab only when the launcher or the panel is in front.
        m_foreground = classify(w);
        start_burst();
        update_panel(false);
        if (m_attached && m_panel && beside(m_placement.mode) && m_placement.layer != PanelLayer::Hidden) {
            if (m_foreground == ForegroundKind::Panel) {
                // A click on the panel brings the launcher up right behind it.
                ws.restack_window(m_attached->window, ZOrder::below(*m_panel));
            } else if (m_foreground == ForegroundKind::Launcher) {
                toggle_topmost(*m_panel);
                m_raised_at = m_system.clock.now();
            }
        }
        return;
    }
    if (ev == event::show) {
        if (!m_attached) {
            if (auto found = check_candidate_window(ws, m_config.target, w))
                attach_launcher(*found);
        } else if (w == m_attached->window) {
            start_burst();
            update_panel(false);
        }
        return;
    }
    if (!m_attached || w != m_attached->window)
        return;
    if (ev == event::location_change) {
        update_panel(false);
    } else if (ev == event::destroy) {
        launcher_gone();
    } else {
        start_burst();
        update_panel(false);
    }
}

void DockFollower::tick()
{
    Borrow borrow(m_borrowed);
    if (!borrow.taken() || m_finishing)
        return;
    Instant const now = m_system.clock.now();
    WindowSystem& ws = m_system.windows;

    // Comes first, so that no later part of the step works on a dead handle.
    forget_dead_panel();
    if (m_attached) {
        if (!ws.is_window(m_attached->window)) {
            launcher_gone();
        } else {
            m_foreground = classify(ws.foreground());
            update_panel(true);
        }
        raise_when_covered(now);
    }
    if (!m_last_scan || since(*m_last_scan, now) >= m_config.scan_interval)
        scan(now);
    release_when_out_of_sight(now);

    // Read only now, because the calls above can restart the burst. From 15, the steps with 15
    // down to 2 keep 20 ms and the one with 1 goes over to the slower period.
    std::uint32_t const b = m_burst;
    m_burst = b > 0 ? b - 1 : 0;
    std::uint32_t next = follow_period_ms;
    if (b >= 2)
        next = burst_period_ms;
    else if (!m_attached && !m_panel)
        next = idle_period_ms;
    if (next != m_timer_period)
        arm_timer(next);
}

// A panel window that went away by other means than ours (the app closed it, its thread died) would
// leave a dead handle that is never released nor replaced: forget it so the next placement makes a new
// window and tells the page.
void DockFollower::forget_dead_panel()
{
    if (!m_panel || m_system.windows.is_window(*m_panel))
        return;
    m_panel.reset();
    // Unplaced never equals a computed placement, so the next update_panel does the full work and
    // can open a new window.
    m_placement.mode = PlacementMode::Unplaced;
    m_shown_told = false;
    m_topmost_set = false;
    m_out_of_sight_since.reset();
    m_host->destroy_panel_window();
}

void DockFollower::raise_when_covered(Instant now)
{
    if (!m_attached || !m_panel || !beside(m_placement.mode) || m_placement.layer == PanelLayer::Hidden)
        return;
    if (m_foreground != ForegroundKind::Launcher)
        return;
    if (m_raised_at && since(*m_raised_at, now) < raise_interval)
        return;
    // The walk itself is limited too: with nothing covering, no raise would hold it back.
    if (m_cover_checked_at && since(*m_cover_checked_at, now) < raise_interval)
        return;
    m_cover_checked_at = now;
    WindowSystem& ws = m_system.windows;
    auto cover = find_covering_window(ws, *m_panel, m_attached->window);
    if (!cover)
        return;
    ++m_corrections;
    // The first 20 corrections are logged, then every hundredth (100, 200 and so on), so a window
    // that keeps covering the panel cannot fill the log.
    if (m_corrections < 21 || m_corrections % 100 == 0) {
        log(LogLevel::Info,
            "dock: the panel was behind a '" + window_class_name(ws, *cover) + "' window, raised it (correction "
                + std::to_string(m_corrections) + ")");
    }
    toggle_topmost(*m_panel);
    m_raised_at = now;
}

void DockFollower::scan(Instant now)
{
    m_last_scan = now;
    WindowSystem& ws = m_system.windows;
    if (!m_attached) {
        if (auto found = find_target_window(ws, m_config.target)) {
            attach_launcher(*found);
            return;
        }
        bool const running = !ws.processes_by_name(m_config.target.processes, true).empty();
        // The panel is opened while the launcher's process runs but has no matching window yet.
        // m_launcher_seen limits this to once per run: it falls back to false only when a scan
        // finds no such process.
        if (running && !m_launcher_seen && !m_panel) {
            log(LogLevel::Info, "dock: the launcher is starting, getting the panel ready");
            ensure_panel_window();
        }
        m_launcher_seen = running;
        return;
    }
    // Minimised does not count as Gone, so only a hidden, cloaked or destroyed launcher lets
    // another window take over.
    if (window_show_state(ws, m_attached->window) != ShowState::Gone)
        return;
    auto found = find_target_window(ws, m_config.target);
    if (found && found->window != m_attached->window) {
        log(LogLevel::Info, "dock: another launcher window is on screen, switching to it");
        launcher_gone();
        attach_launcher(*found);
    }
}

void DockFollower::release_when_out_of_sight(Instant now)
{
    bool const out_of_sight = m_panel
        && (!m_attached || m_placement.mode == PlacementMode::Unplaced || m_placement.layer == PanelLayer::Hidden);
    if (!out_of_sight) {
        m_out_of_sight_since.reset();
        return;
    }
    if (!m_out_of_sight_since)
        m_out_of_sight_since = now;
    Millis const delay = m_attached ? m_config.release_when_hidden : m_config.release_when_gone;
    if (since(*m_out_of_sight_since, now) < delay)
        return;
    log(LogLevel::Info,
        "dock: panel out of sight for " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count())
            + " s, releasing its window");
    m_host->destroy_panel_window();
    m_panel.reset();
    m_topmost_set = false;
    m_out_of_sight_since.reset();
}

void DockFollower::update_panel(bool check)
{
    if (!m_attached)
        return;
    WindowSystem& ws = m_system.windows;
    WindowId const launcher = m_attached->window;
    ShowState const state = window_show_state(ws, launcher);
    auto const bounds = window_frame_bounds(ws, launcher);
    auto const work = ws.work_area(launcher);
    auto const dpi = work ? ws.monitor_dpi(launcher) : std::nullopt;
    PanelPlacement const next = compute_placement(state, bounds, work, dpi, m_foreground, m_config);

    // Unchanged needs no work, unless a timer step checks the window as it really is; without a panel
    // window there is nothing to check, but a changed placement still has to make one.
    if (placement_unchanged(next, m_placement)) {
        if (!check || !m_panel)
            return;
        // Here the timer compares the real window with the placement: a hidden panel need only be
        // invisible, a shown one must be visible at the exact rectangle. Anything else falls
        // through and the placement is applied again.
        if (next.layer == PanelLayer::Hidden) {
            if (!ws.is_visible(*m_panel))
                return;
        } else if (ws.is_visible(*m_panel) && ws.window_rect(*m_panel) == std::optional<Rect>(next.rect)) {
            return;
        }
    }

    bool shown = false;
    if (next.layer == PanelLayer::Hidden) {
        if (m_panel)
            ws.hide_window(*m_panel);
    } else if (next.mode == PlacementMode::Tab) {
        auto panel = ensure_panel_window();
        if (!panel)
            return;
        ws.move_window(*panel, next.rect, ZOrder::topmost());
        m_topmost_set = true;
        shown = true;
    } else {
        auto panel = ensure_panel_window();
        if (!panel)
            return;
        // The mark from an earlier tab has to go before the move, which keeps the z-order and
        // would leave the panel floating over other programs.
        if (m_topmost_set) {
            ws.restack_window(*panel, ZOrder::no_topmost());
            m_topmost_set = false;
        }
        // Uses the old m_placement, so it must stay ahead of the assignment below. A former tab, a
        // hidden panel and a new launcher all count as not in view.
        bool const was_in_view
            = beside(m_placement.mode) && m_placement.layer != PanelLayer::Hidden && ws.is_visible(*panel);
        ws.move_window(*panel, next.rect, ZOrder::keep());
        if (!was_in_view) {
            // Just come into view: take the launcher's place among the other windows.
            if (ws.foreground() == launcher) {
                toggle_topmost(*panel);
                m_raised_at = m_system.clock.now();
            } else {
                ws.restack_window(*panel, ZOrder::below(launcher));
            }
        }
        shown = true;
    }
    // Reached only once the placement was applied: the early returns without a panel window leave
    // the old value, so the same placement is tried again at a later step.
    m_placement = next;

    // The host hears of changes only. panel_shown gets true the first time for each attached
    // window, so `announced` is set after the call.
    if (shown != m_shown_told) {
        m_shown_told = shown;
        if (shown)
            m_host->panel_shown(!m_attached->announced);
        else
            m_host->panel_hidden();
    }
    if (next.layer != PanelLayer::Hidden && !m_attached->announced) {
        m_attached->announced = true;
        log(LogLevel::Info,
            "dock: panel on screen " + std::to_string(since(m_attached->found_at, m_system.clock.now()).count())
                + " ms after the launcher window was found");
    }
}

void DockFollower::attach_launcher(WindowInfo const& info)
{
    auto hooks = install_win_event_hooks(launcher_ranges, info.pid);
    if (hooks.size() < launcher_ranges.size())
        log(LogLevel::Warn, "dock: some window event hooks failed, relying on the timer");
    log(LogLevel::Info,
        "dock: attached to '" + info.title + "' (class '" + info.class_name + "', process " + info.process + " pid "
            + std::to_string(info.pid) + ", " + std::to_string(info.rect.width()) + "x"
            + std::to_string(info.rect.height()) + "), panel " + (m_panel ? "ready" : "not created yet"));
    m_attached = AttachedWindow { std::move(hooks), m_system.clock.now(), info.window, false };
    m_placement.mode = PlacementMode::Unplaced;
    m_launcher_seen = true;
    m_foreground = classify(m_system.windows.foreground());
    ensure_panel_window();
    start_burst();
    update_panel(false);
}

void DockFollower::launcher_gone()
{
    if (!m_attached)
        return;
    AttachedWindow gone = std::move(*m_attached);
    m_attached.reset();
    for (HookHandle hook : gone.hooks)
        m_system.hooks.remove(hook);
    WindowSystem& ws = m_system.windows;
    if (m_panel) {
        if (m_topmost_set) {
            ws.restack_window(*m_panel, ZOrder::no_topmost());
            m_topmost_set = false;
        }
        ws.hide_window(*m_panel);
    }
    if (m_shown_told) {
        m_shown_told = false;
        m_host->panel_hidden();
    }
    m_placement.mode = PlacementMode::Unplaced;
    m_foreground = ForegroundKind::Other;
    // The wait starts over here, so time spent hidden with a minimised launcher does not count
    // towards release_when_gone.
    m_out_of_sight_since = m_system.clock.now();
    log(LogLevel::Info, "dock: launcher window is gone, panel hidden");
    start_burst();
}

std::optional<WindowId> DockFollower::ensure_panel_window()
{
    if (m_panel)
        return m_panel;
    // After a failed open, 5 seconds must pass before the host is asked again; without this wait,
    // timer steps would ask over and over.
    if (m_retry_at && m_system.clock.now() < *m_retry_at)
        return std::nullopt;
    Instant const asked = m_system.clock.now();
    auto panel = m_host->open_panel_window();
    if (!panel) {
        log(LogLevel::Warn, "dock: could not create the panel window, will retry");
        m_retry_at = m_system.clock.now() + retry_delay;
        return std::nullopt;
    }
    m_system.windows.prepare_panel_window(*panel);
    m_panel = panel;
    m_retry_at.reset();
    log(LogLevel::Info, "dock: panel window ready in " + std::to_string(since(asked, m_system.clock.now()).count()) + " ms");
    return m_panel;
}

}
