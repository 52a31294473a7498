/*
 * Drives a DockFollower step by step against a fake desktop with a clock that scripts move by
 * hand. A script adds windows, calls start, then moves time on with step, steps or wait, or sends
 * window events, and checks the log and the recorded calls. The fake desktop serves as four of the
 * follower's system interfaces, so what a script changes there is what the follower reads at its
 * next step or event. Adding a window sends no event by itself.
 */
#pragma once
// A follower on the fake desktop, with the helpers the scenario scripts use.
#include "fake_desktop.hpp"

#include "dock/follower.hpp"

#include <memory>
#include <string>
#include <vector>

namespace dock::testing {

inline constexpr Pid launcher_pid = 4242;
inline constexpr Rect launcher_rect { 100, 100, 1100, 800 };

// The follower keeps references to desk and a callback holding this, so a Rig must stay where it
// was built. dock is declared last and is therefore destroyed first, while desk and log still
// exist.
struct Rig {
    FakeDesktop desk;
    // Not owned: the follower owns the host, and this pointer lets scripts look at it.
    FakeHost* host = nullptr;
    std::vector<std::string> log;
    std::unique_ptr<DockFollower> dock;

    explicit Rig(DockConfig config = DockConfig {})
    {
        auto owned_host = std::make_unique<FakeHost>(desk);
        // Taken before the move below, which leaves owned_host empty.
        host = owned_host.get();
        dock = std::make_unique<DockFollower>(std::move(config), std::move(owned_host),
            DockSystem { desk, desk, desk, desk, [this](LogLevel level, std::string const& text) {
                            // Every level but Warn is logged with the "I " prefix.
                            log.push_back((level == LogLevel::Warn ? "W " : "I ") + text);
                        } });
    }

    void launcher_process()
    {
        // Looks at the front entry only. This works because other() appends its processes, so the
        // launcher stays first and is added once.
        if (desk.processes.empty() || desk.processes.front().pid != launcher_pid)
            desk.processes.insert(desk.processes.begin(),
                { launcher_pid, "minecraftlauncher.exe", "C:\\Program Files (x86)\\Minecraft Launcher\\MinecraftLauncher.exe" });
    }

    // A launcher window on top of the z-order, made the foreground window.
    WindowId launcher(Rect rect = launcher_rect, std::string name = "launcher")
    {
        launcher_process();
        FakeWindow w;
        w.name = std::move(name);
        w.pid = launcher_pid;
        w.title = "Minecraft Launcher";
        w.class_name = "LauncherWindow";
        w.rect = rect;
        w.frame = rect;
        auto id = desk.add(w).id;
        desk.raise_to_top(id);
        desk.foreground_window = id;
        return id;
    }

    // A window of another program on top of the z-order. Unlike launcher(), it leaves the
    // foreground window as it was, and windows with the same pid share one process entry.
    WindowId other(std::string name, Rect rect, Pid pid = 777)
    {
        if (std::none_of(desk.processes.begin(), desk.processes.end(), [&](auto const& p) { return p.pid == pid; }))
            desk.processes.push_back({ pid, "notepad.exe", "C:\\Windows\\notepad.exe" });
        FakeWindow w;
        w.name = std::move(name);
        w.pid = pid;
        w.title = "Untitled - Notepad";
        w.class_name = "Notepad";
        w.rect = rect;
        auto id = desk.add(w).id;
        desk.raise_to_top(id);
        return id;
    }

    void start() { dock->start(); }
    // One timer step, after the timer's current period.
    void step()
    {
        // The clock moves before the tick, and the period is read anew each time because a tick
        // may change it.
        desk.advance(Millis(dock->timer_period()));
        dock->tick();
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            step();
    }
    // Timer steps until at least `total` has passed.
    void wait(Millis total)
    {
        Instant const end = desk.clock_now + total;
        while (desk.clock_now < end)
            step();
    }
    // The two zeros are the object and child ids that stand for the window itself.
    void event(std::uint32_t ev, WindowId w) { dock->on_win_event(ev, w, 0, 0); }
    WindowId panel() const { return dock->panel().value_or(0); }
    // Forgets what was recorded so far, so that a script's checks cover only what follows.
    void mark()
    {
        log.clear();
        host->calls.clear();
        desk.calls.clear();
        desk.timer_arms.clear();
    }
    void minimise(WindowId w)
    {
        // The window's state changes before the event goes out, since the follower may query the
        // desktop while handling it. The rectangle itself stays, so restore() has only the flag to
        // clear.
        auto& win = desk.at(w);
        win.restored = win.rect;
        win.minimised = true;
        event(event::minimize_start, w);
    }
    void restore(WindowId w)
    {
        desk.at(w).minimised = false;
        event(event::minimize_end, w);
    }
};

}
