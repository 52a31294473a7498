/*
 * Plays the window system, the hooks, the timer and the clock in one object, so that a test sets
 * public fields, runs dock code against them and reads back the resulting state and call log.
 * Queries look a window up by id in the z-ordered vector and give an empty, false or zero answer
 * when it is gone. Moves, restacks and hides are logged at the call, then either applied at once
 * or queued until apply_held(). FakeHost works on the same desktop: opening the panel advances its
 * clock and adds a window to it, destroying the panel removes that window.
 */
#pragma once
// A desktop in memory for the dock's tests: windows in z-order with every fact the dock reads (each
// query can be made to fail), processes, one monitor, the foreground window, hooks that take n of m, a
// timer and a clock moved by hand, and a log of everything the dock does to a window. Moves can be held
// back and applied later, as an asynchronous move lands after the call returns.
#include "dock/follower.hpp"
#include "dock/window_system.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dock::testing {

struct FakeWindow {
    WindowId id = 0;
    std::string name; // how the call log names it
    Pid pid = 0;
    std::string title;
    std::string class_name;
    std::optional<Rect> rect; // nullopt: the rectangle cannot be read
    std::optional<Rect> frame; // the compositor's bounds; nullopt: that query fails
    std::optional<Rect> restored; // while minimised
    bool visible = true;
    bool minimised = false;
    bool maximised = false;
    // Three states: nullopt makes the query fail, which differs from a known false.
    std::optional<bool> cloaked = false;
    bool owned = false;
    WindowId root = 0; // 0: its own root
    WindowStyle style;
};

struct FakeProcess {
    Pid pid = 0;
    std::string exe;
    std::optional<std::string> path;
};

class FakeDesktop final : public WindowSystem, public EventHooks, public StepTimer, public Clock {
public:
    // z-order, top first
    std::vector<FakeWindow> windows;
    std::vector<FakeProcess> processes;
    // One monitor serves all windows: work and dpi are returned whichever window is asked about,
    // and nullopt makes the query fail.
    std::optional<Rect> work { Rect { 0, 0, 1920, 1040 } };
    std::optional<std::uint32_t> dpi = 96;
    std::optional<std::uint32_t> primary_dpi = 96;
    std::map<std::uint32_t, int> icon_metric_by_dpi { { 96, 16 }, { 144, 24 } };
    int icon_metric_default = 16;
    WindowId foreground_window = 0;
    Pid own = 1;
    WindowId next_id = 0x100;

    // Hooks: how many of each install call take (nullopt: all), by pid 0 (system-wide) or other.
    std::optional<std::size_t> system_hooks_taking;
    std::optional<std::size_t> process_hooks_taking;
    // Handles installed and not yet removed; empty once all hooks have been released.
    std::vector<HookHandle> live_hooks;
    HookHandle next_hook = 1;

    // The period of each arm call in order; stopping the timer leaves this record alone. Nothing
    // fires by itself.
    std::vector<std::uint32_t> timer_arms;
    bool timer_running = false;
    Instant clock_now {};

    // Clearing this affects later calls only: what is already in held waits for apply_held().
    bool hold_moves = false;
    std::vector<std::function<void()>> held;

    std::vector<std::string> calls;
    int enumerations = 0;
    int walks = 0;
    int image_path_reads = 0;
    std::function<void()> inside_query; // runs once at the next title read

    // Appends at the bottom of the z-order. A zero id is replaced by the next multiple step, so
    // the first one given out is 0x110. The returned reference lasts only until windows is next
    // grown or reordered.
    FakeWindow& add(FakeWindow w)
    {
        if (w.id == 0)
            w.id = next_id += 0x10;
        windows.push_back(std::move(w));
        return windows.back();
    }
    // The pointer goes into the vector, so any insertion or removal may invalidate it; look the
    // window up again afterwards.
    FakeWindow* find(WindowId id)
    {
        auto it = std::find_if(windows.begin(), windows.end(), [&](FakeWindow const& w) { return w.id == id; });
        return it == windows.end() ? nullptr : &*it;
    }
    // The window must exist, since the result of find is dereferenced unchecked.
    FakeWindow& at(WindowId id) { return *find(id); }
    void close_window(WindowId id)
    {
        std::erase_if(windows, [&](FakeWindow const& w) { return w.id == id; });
    }
    void raise_to_top(WindowId id)
    {
        auto* w = find(id);
        if (!w)
            return;
        // Copied first, because close_window erases the element that w points to.
        FakeWindow copy = *w;
        close_window(id);
        windows.insert(windows.begin(), copy);
    }
    void apply_held()
    {
        // The queue is moved out before it runs, so an action queued meanwhile lands in the
        // emptied held and waits for the next call instead of growing the vector being walked.
        auto pending = std::move(held);
        held.clear();
        for (auto& f : pending)
            f();
    }
    std::string name_of(WindowId id)
    {
        auto* w = find(id);
        return w ? w->name : "gone";
    }
    void advance(Millis ms) { clock_now += ms; }

    // WindowSystem
    std::vector<WindowId> top_level_windows() override
    {
        ++enumerations;
        std::vector<WindowId> ids;
        for (auto const& w : windows)
            ids.push_back(w.id);
        return ids;
    }
    WindowId top_window() override
    {
        // Counts the walks begun from the top; the steps down through window_below are not
        // counted.
        ++walks;
        return windows.empty() ? 0 : windows.front().id;
    }
    WindowId window_below(WindowId id) override
    {
        // Writing i + 1 < size keeps an empty desktop from wrapping below zero. The bottom window
        // and an unknown id both give 0, which ends a walk.
        for (std::size_t i = 0; i + 1 < windows.size(); ++i)
            if (windows[i].id == id)
                return windows[i + 1].id;
        return 0;
    }
    std::string title(WindowId id) override
    {
        if (inside_query) {
            // Moved out and cleared before it runs, so the callback may read a title itself, or
            // set a new callback, without running again. The lookup comes after it, so this read
            // already sees windows the callback changed or closed.
            auto f = std::move(inside_query);
            inside_query = nullptr;
            f();
        }
        auto* w = find(id);
        return w ? w->title : "";
    }
    std::string class_name(WindowId id) override
    {
        auto* w = find(id);
        return w ? w->class_name : "";
    }
    bool is_window(WindowId id) override { return find(id) != nullptr; }
    bool is_visible(WindowId id) override
    {
        auto* w = find(id);
        return w && w->visible;
    }
    std::optional<bool> cloaked(WindowId id) override
    {
        auto* w = find(id);
        return w ? w->cloaked : std::nullopt;
    }
    bool is_minimised(WindowId id) override
    {
        auto* w = find(id);
        return w && w->minimised;
    }
    bool is_maximised(WindowId id) override
    {
        auto* w = find(id);
        return w && w->maximised;
    }
    std::optional<Rect> extended_frame_bounds(WindowId id) override
    {
        auto* w = find(id);
        return w ? w->frame : std::nullopt;
    }
    std::optional<Rect> window_rect(WindowId id) override
    {
        auto* w = find(id);
        return w ? w->rect : std::nullopt;
    }
    std::optional<Rect> restored_rect(WindowId id) override
    {
        auto* w = find(id);
        return w ? w->restored : std::nullopt;
    }
    WindowStyle style(WindowId id) override
    {
        auto* w = find(id);
        return w ? w->style : WindowStyle {};
    }
    bool has_owner(WindowId id) override
    {
        auto* w = find(id);
        return w && w->owned;
    }
    WindowId root(WindowId id) override
    {
        auto* w = find(id);
        // Zero means the window is gone; a window without a root set answers with its own id.
        return !w ? 0 : w->root ? w->root : w->id;
    }
    Pid window_pid(WindowId id) override
    {
        auto* w = find(id);
        return w ? w->pid : 0;
    }
    WindowId foreground() override { return foreground_window; }
    std::optional<Rect> work_area(WindowId) override { return work; }
    std::optional<std::uint32_t> monitor_dpi(WindowId) override { return dpi; }
    std::optional<std::uint32_t> primary_monitor_dpi() override { return primary_dpi; }
    int small_icon_metric(std::optional<std::uint32_t> d) override
    {
        // An unknown dpi falls back to the default metric, while a known dpi missing from the map
        // gives 0: 144 gives 24, 120 gives 0.
        if (!d)
            return icon_metric_default;
        auto it = icon_metric_by_dpi.find(*d);
        return it == icon_metric_by_dpi.end() ? 0 : it->second;
    }
    std::vector<Pid> processes_by_name(std::span<std::string const> names, bool first_only) override
    {
        std::vector<Pid> ids;
        // Results follow the order of processes, not of names, so first_only returns the earliest
        // listed process matching any name. Names must match exactly, including case.
        for (auto const& p : processes) {
            if (std::find(names.begin(), names.end(), p.exe) == names.end())
                continue;
            ids.push_back(p.pid);
            if (first_only)
                break;
        }
        return ids;
    }
    std::optional<std::string> process_image_path(Pid pid) override
    {
        // Counted before the lookup, so failed reads count too.
        ++image_path_reads;
        for (auto const& p : processes)
            if (p.pid == pid)
                return p.path;
        return std::nullopt;
    }
    Pid own_pid() override { return own; }

    void move_window(WindowId id, Rect r, ZOrder order) override
    {
        // Logged even when the move is held or the window is gone, with names as they are at the
        // call. A move of the panel reads "move panel 0,0,420,640 topmost", the numbers being
        // left, top, right and bottom.
        calls.push_back("move " + name_of(id) + " " + text(r) + order_text(order));
        // Captures the id, not a pointer: by the time a held move runs, the window may be closed
        // or the vector rearranged.
        later([this, id, r, order] {
            if (auto* w = find(id)) {
                w->rect = r;
                // A move also shows the window, so a hidden panel becomes visible through it.
                w->visible = true;
                // Has to come last, as restacking erases and reinserts the element and leaves w
                // dangling.
                restack(id, order);
            }
        });
    }
    void restack_window(WindowId id, ZOrder order) override
    {
        calls.push_back("restack " + name_of(id) + order_text(order));
        later([this, id, order] { restack(id, order); });
    }
    void hide_window(WindowId id) override
    {
        calls.push_back("hide " + name_of(id));
        later([this, id] {
            if (auto* w = find(id))
                w->visible = false;
        });
    }
    void prepare_panel_window(WindowId id) override
    {
        calls.push_back("prepare " + name_of(id));
        // Applied at once, even while moves are held.
        if (auto* w = find(id))
            w->style.tool_window = true;
    }

    // EventHooks
    std::vector<HookHandle> install(std::span<EventRange const> ranges, Pid pid) override
    {
        auto taking = pid == 0 ? system_hooks_taking : process_hooks_taking;
        std::vector<HookHandle> handles;
        // Takes the first ranges up to the limit: with 3 ranges and a limit of 2, two handles come
        // back and the third range gets none.
        for (std::size_t i = 0; i < ranges.size() && (!taking || i < *taking); ++i) {
            handles.push_back(next_hook++);
            live_hooks.push_back(handles.back());
        }
        return handles;
    }
    void remove(HookHandle hook) override { std::erase(live_hooks, hook); }

    // StepTimer
    void arm(std::uint32_t period_ms) override
    {
        timer_arms.push_back(period_ms);
        timer_running = true;
    }
    void stop() override { timer_running = false; }

    // Clock
    Instant now() override { return clock_now; }

    static std::string text(Rect r)
    {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
            + std::to_string(r.bottom);
    }

private:
    std::string order_text(ZOrder order)
    {
        switch (order.kind) {
        // Keep adds nothing, so the log entry ends at the rectangle or the name; the other texts
        // bring their own leading space.
        case ZOrder::Kind::Keep:
            return "";
        case ZOrder::Kind::Topmost:
            return " topmost";
        case ZOrder::Kind::NoTopmost:
            return " notopmost";
        case ZOrder::Kind::After:
            return " below " + name_of(order.after);
        }
        return "";
    }
    void later(std::function<void()> f)
    {
        if (hold_moves)
            held.push_back(std::move(f));
        else
            f();
    }
    void restack(WindowId id, ZOrder order)
    {
        auto* w = find(id);
        if (!w || order.kind == ZOrder::Kind::Keep)
            return;
        // The window is taken out before its new place is sought, so positions are found among the
        // others only and it cannot be placed relative to itself.
        FakeWindow copy = *w;
        close_window(id);
        // Topmost windows are expected in front of ordinary ones, so the first ordinary window
        // marks the border. With A and B topmost above C, NoTopmost on B removes it, finds C and
        // gives A, B, C, with B now the highest ordinary window.
        auto first_ordinary = [&] {
            return std::find_if(windows.begin(), windows.end(), [](FakeWindow const& x) { return !x.style.topmost; });
        };
        if (order.kind == ZOrder::Kind::Topmost) {
            copy.style.topmost = true;
            windows.insert(windows.begin(), copy);
        } else if (order.kind == ZOrder::Kind::NoTopmost) {
            copy.style.topmost = false;
            windows.insert(first_ordinary(), copy);
        } else {
            auto it = std::find_if(windows.begin(), windows.end(), [&](FakeWindow const& x) { return x.id == order.after; });
            // Goes directly beneath the named window, or to the bottom when that one is not found.
            // The topmost flag stays as it was.
            windows.insert(it == windows.end() ? it : it + 1, copy);
        }
    }
};

// The app's side: records what the dock asks, and makes or destroys the panel window on the desktop.
class FakeHost final : public DockHost {
public:
    explicit FakeHost(FakeDesktop& desk)
        : m_desk(desk)
    {
    }

    std::vector<std::string> calls;
    bool fail_open = false;
    Millis open_takes { 0 };
    // Runs after the clock has advanced and before fail_open is checked and the panel is made, so
    // a test can change the desktop, or make the opening fail, in the middle of it.
    std::function<void()> during_open;
    WindowId panel = 0;

    std::optional<WindowId> open_panel_window() override
    {
        calls.push_back("open");
        // Time passes even for an opening that then fails.
        m_desk.advance(open_takes);
        if (during_open)
            during_open();
        if (fail_open)
            return std::nullopt;
        // A panel still on the desktop is reused with its id. If it was closed there without the
        // host being told, a new window with a new id replaces it.
        if (!panel || !m_desk.find(panel)) {
            FakeWindow w;
            w.name = "panel";
            w.pid = m_desk.own;
            w.title = "Launcher side panel";
            w.class_name = "PanelWindow";
            w.rect = Rect { 0, 0, 420, 640 };
            // Starts hidden; the dock's first move shows it.
            w.visible = false;
            panel = m_desk.add(w).id;
        }
        return panel;
    }
    void destroy_panel_window() override
    {
        calls.push_back("destroy");
        // With no panel open the id is 0 and no window matches, but the call is still logged.
        m_desk.close_window(panel);
        panel = 0;
    }
    void panel_shown(bool intro) override { calls.push_back(intro ? "shown intro" : "shown"); }
    void panel_hidden() override { calls.push_back("hidden"); }

private:
    // Held by reference, so the desktop must outlive the host.
    FakeDesktop& m_desk;
};

}
