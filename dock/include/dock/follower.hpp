#pragma once
// The dock follower: keeps the panel window beside the launcher's window, raises it when covered, hides
// it with the launcher and releases it after a while out of sight. It is the body of the thread "dock";
// a driver (Win32, X11, or a test) owns the message loop and calls `tick` at each timer step and
// `on_win_event` for each window event. All of it runs on that one thread.
#include "dock/types.hpp"
#include "dock/window_system.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dock {

// The dock's only way into the app. Called on the dock thread; opening and destroying may wait for the
// app's main thread.
class DockHost {
public:
    virtual ~DockHost() = default;
    // The panel window, made when there is none; nothing when it cannot be made.
    virtual std::optional<WindowId> open_panel_window() = 0;
    virtual void destroy_panel_window() = 0;
    virtual void panel_shown(bool intro) = 0;
    virtual void panel_hidden() = 0;
};

// Window events, with the values the Windows event hooks use; other window systems translate theirs.
namespace event {
inline constexpr std::uint32_t foreground = 0x0003;
inline constexpr std::uint32_t move_size_start = 0x000A;
inline constexpr std::uint32_t move_size_end = 0x000B;
inline constexpr std::uint32_t minimize_start = 0x0016;
inline constexpr std::uint32_t minimize_end = 0x0017;
inline constexpr std::uint32_t destroy = 0x8001;
inline constexpr std::uint32_t show = 0x8002;
inline constexpr std::uint32_t hide = 0x8003;
inline constexpr std::uint32_t location_change = 0x800B;
inline constexpr std::uint32_t cloaked = 0x8017;
inline constexpr std::uint32_t uncloaked = 0x8018;
}

struct EventRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    bool operator==(EventRange const&) const = default;
};

using HookHandle = std::uint64_t;

// Window-event hooks delivered on the dock thread.
class EventHooks {
public:
    virtual ~EventHooks() = default;
    // One hook per range for the process `pid` (0: every process); the handles of those that took.
    virtual std::vector<HookHandle> install(std::span<EventRange const> ranges, Pid pid) = 0;
    virtual void remove(HookHandle hook) = 0;
};

// The dock thread's one repeating timer.
class StepTimer {
public:
    virtual ~StepTimer() = default;
    // Starts the timer, or changes its period.
    virtual void arm(std::uint32_t period_ms) = 0;
    virtual void stop() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
};

// The steady clock of the machine.
class SystemClock final : public Clock {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
};

enum class LogLevel { Info, Warn };
// Where the follower's records go; the app sends them to its log under the target "panel_dock::follow".
using LogFn = std::function<void(LogLevel, std::string const&)>;

struct DockSystem {
    WindowSystem& windows;
    EventHooks& hooks;
    StepTimer& timer;
    Clock& clock;
    LogFn log;
};

// The list of process names as the start log shows it: ["a.exe", "b.exe"].
std::string quoted_name_list(std::vector<std::string> const& names);

class DockFollower {
public:
    DockFollower(DockConfig config, std::unique_ptr<DockHost> host, DockSystem system);
    DockFollower(DockFollower const&) = delete;
    DockFollower& operator=(DockFollower const&) = delete;

    // Logs the target, installs the system-wide hooks, starts the timer and takes the first step.
    void start();
    // One timer step. Does nothing while a step or an event is being handled.
    void tick();
    // A window event for window `w`; only events for the window itself (object 0, child 0) count.
    // Dropped while a step or another event is being handled.
    void on_win_event(std::uint32_t event, WindowId w, std::int32_t object, std::int32_t child);
    // The end of the thread: stops the timer, unhooks, hides the panel and destroys its window.
    void finish();

    // What the follower holds, for drivers and tests.
    std::optional<WindowId> panel() const { return m_panel; }
    std::optional<WindowId> attached_window() const;
    PanelPlacement const& placement() const { return m_placement; }
    std::uint32_t timer_period() const { return m_timer_period; }
    std::uint32_t corrections() const { return m_corrections; }
    ForegroundKind foreground() const { return m_foreground; }

private:
    struct AttachedWindow {
        std::vector<HookHandle> hooks;
        Instant found_at;
        WindowId window = 0;
        bool announced = false;
    };

    void update_panel(bool check);
    void attach_launcher(WindowInfo const& info);
    void launcher_gone();
    std::optional<WindowId> ensure_panel_window();
    void toggle_topmost(WindowId w);
    std::vector<HookHandle> install_win_event_hooks(std::span<EventRange const> ranges, Pid pid);
    void start_burst();
    void arm_timer(std::uint32_t period_ms);
    void raise_when_covered(Instant now);
    void scan(Instant now);
    void release_when_out_of_sight(Instant now);
    void forget_dead_panel();
    ForegroundKind classify(WindowId w) const;
    void log(LogLevel level, std::string const& text) const;

    DockConfig m_config;
    std::unique_ptr<DockHost> m_host;
    DockSystem m_system;

    std::optional<WindowId> m_panel;
    std::optional<AttachedWindow> m_attached;
    PanelPlacement m_placement;
    std::optional<Instant> m_out_of_sight_since;
    std::optional<Instant> m_retry_at;
    std::optional<Instant> m_last_scan;
    std::optional<Instant> m_raised_at;
    std::optional<Instant> m_cover_checked_at;
    std::vector<HookHandle> m_system_hooks;
    std::uint32_t m_corrections = 0;
    std::uint32_t m_burst = 0;
    std::uint32_t m_timer_period = 250;
    bool m_topmost_set = false;
    bool m_shown_told = false;
    bool m_launcher_seen = false;
    bool m_finishing = false;
    bool m_borrowed = false;
    ForegroundKind m_foreground = ForegroundKind::Other;
};

}
