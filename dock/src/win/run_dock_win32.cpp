// The dock thread on Windows: out-of-context event hooks and a thread timer, both delivered through
// this thread's message loop, drive the follower kept in thread-local storage.
#include "dock/win.hpp"

#include <windows.h>

#include <atomic>

namespace dock::win {

namespace {

// The follower of this thread while its loop runs; events that come when there is none are dropped.
thread_local DockFollower* t_follower = nullptr;

// The dock thread of the process. Some systems (Wine) call an out-of-context hook on the thread that
// raised an event of this process rather than on the hooking thread; such an event is passed on to the
// dock thread's loop.
std::atomic<DWORD> g_dock_thread = 0;
constexpr UINT forwarded_event = WM_APP + 0x0D0C;

void CALLBACK on_win_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD)
{
    if (t_follower) {
        t_follower->on_win_event(event, static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)), object, child);
        return;
    }
    DWORD const dock = g_dock_thread;
    if (dock && dock != GetCurrentThreadId() && object == OBJID_WINDOW && child == CHILDID_SELF)
        PostThreadMessageW(dock, forwarded_event, event, reinterpret_cast<LPARAM>(hwnd));
}

class Win32Hooks final : public EventHooks {
public:
    std::vector<HookHandle> install(std::span<EventRange const> ranges, Pid pid) override
    {
        std::vector<HookHandle> handles;
        for (auto const& range : ranges) {
            HWINEVENTHOOK hook
                = SetWinEventHook(range.min, range.max, nullptr, on_win_event, pid, 0, WINEVENT_OUTOFCONTEXT);
            if (hook)
                handles.push_back(reinterpret_cast<std::uintptr_t>(hook));
        }
        return handles;
    }
    void remove(HookHandle hook) override
    {
        UnhookWinEvent(reinterpret_cast<HWINEVENTHOOK>(static_cast<std::uintptr_t>(hook)));
    }
};

// A timer without a window: its WM_TIMER messages come to the thread's loop with no window.
class Win32Timer final : public StepTimer {
public:
    void arm(std::uint32_t period_ms) override
    {
        if (UINT_PTR id = SetTimer(nullptr, m_id, period_ms, nullptr))
            m_id = id;
    }
    void stop() override
    {
        if (m_id)
            KillTimer(nullptr, m_id);
        m_id = 0;
    }

private:
    UINT_PTR m_id = 0;
};

}

void run_dock(DockConfig config, std::unique_ptr<DockHost> host, LogFn log)
{
    // Physical pixels on every monitor, or each rectangle is scaled by the system and again by us.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The thread's message queue exists from here on, so a quit posted early is not lost.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    auto windows = make_window_system();
    Win32Hooks hooks;
    Win32Timer timer;
    SystemClock clock;
    DockFollower follower(std::move(config), std::move(host), DockSystem { *windows, hooks, timer, clock, std::move(log) });
    t_follower = &follower;
    g_dock_thread = GetCurrentThreadId();
    follower.start();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
            follower.tick();
            continue;
        }
        if (msg.message == forwarded_event && msg.hwnd == nullptr) {
            follower.on_win_event(static_cast<std::uint32_t>(msg.wParam),
                static_cast<WindowId>(static_cast<std::uintptr_t>(msg.lParam)), 0, 0);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    t_follower = nullptr;
    g_dock_thread = 0;
    follower.finish();
}

bool quit_dock(std::uint32_t thread_id)
{
    return PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
}

}
