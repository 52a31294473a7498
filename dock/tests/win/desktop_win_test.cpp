// The dock on real Win32 windows (run under Wine in a virtual X screen): a stand-in launcher of another
// process is found and followed by the panel, and window events raised in this process reach the dock.
#include "dock/inspect.hpp"
#include "dock/win.hpp"

#include "testing/started_child.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace dock::win {
namespace {

using namespace std::chrono_literals;
using testing_support::StartedChild;
using testing_support::TempDir;

// Goes through uintptr_t so that the id is brought to pointer width before it becomes a handle;
// id_of is the way back.
HWND hwnd_of(WindowId w)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}

WindowId id_of(HWND h)
{
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h));
}

// Work the main thread must do for the dock thread (making and destroying the panel), run while the
// main thread pumps its messages.
class MainThreadWork {
public:
    void post(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

// Shared by TestHost, which posts from the dock thread, and pump_until, which runs the tasks on
// the main thread.
MainThreadWork g_main;

// Pumps the main thread's messages and work until `done` holds or a generous deadline passes.
bool pump_until(std::function<bool()> const& done, std::chrono::milliseconds limit = 30s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        g_main.run();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Input messages end this wait early. A posted task or a change in another process does
        // not, so the 10 ms limit makes sure those are noticed soon.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Registering the same name again fails without harm: the result is ignored and the first class
// stays in use.
void register_class(wchar_t const* name)
{
    WNDCLASSW cls {};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = name;
    RegisterClassW(&cls);
}

// The app's side for the tests: a plain pop-up panel made and destroyed on the main thread.
class TestHost final : public DockHost {
public:
    std::atomic<HWND> panel = nullptr;
    std::atomic<int> opened = 0;
    std::atomic<int> destroyed = 0;
    std::atomic<int> shown = 0;
    std::atomic<int> hidden = 0;
    std::atomic<bool> intro = false;

    std::optional<WindowId> open_panel_window() override
    {
        std::promise<HWND> made;
        // Capturing by reference works because this function waits below until the task has given
        // its result. An existing panel is kept rather than made twice. The new one starts
        // invisible at 0, 0, and the dock moves and shows it.
        g_main.post([&] {
            register_class(L"DockTestPanel");
            if (!panel.load())
                panel = CreateWindowExW(0, L"DockTestPanel", L"Launcher side panel", WS_POPUP, 0, 0, 420, 640, nullptr,
                    nullptr, GetModuleHandleW(nullptr), nullptr);
            made.set_value(panel);
        });
        HWND h = made.get_future().get();
        // Counts calls, including those where the window could not be made.
        ++opened;
        if (!h)
            return std::nullopt;
        return id_of(h);
    }
    void destroy_panel_window() override
    {
        std::promise<void> done;
        g_main.post([&] {
            // exchange clears the shared handle before the window goes, so readers don't pick up a
            // dead handle, and a second call finds nothing to destroy.
            if (HWND h = panel.exchange(nullptr))
                DestroyWindow(h);
            done.set_value();
        });
        done.get_future().get();
        // Counted after the wait, so a test that sees the count rise also sees panel as null.
        ++destroyed;
    }
    void panel_shown(bool with_intro) override
    {
        // Stored before the count, so whoever sees the new count sees the matching flag.
        intro = with_intro;
        ++shown;
    }
    void panel_hidden() override { ++hidden; }
};

// The dock thread with its log, ended and waited for (with the main thread pumping) at the end.
class DockThread {
public:
    DockThread(DockConfig config, TestHost*& host_out)
    {
        auto host = std::make_unique<TestHost>();
        host_out = host.get();
        // Started in the constructor's body, when the id, the flag, the mutex and the log below
        // m_thread already exist; the thread uses them all. The lambda is mutable so that it can
        // move its captures on.
        m_thread = std::thread([this, config = std::move(config), host = std::move(host)]() mutable {
            // Set before run_dock, because stop() needs the id to address the quit.
            m_id = GetCurrentThreadId();
            run_dock(std::move(config), std::move(host), [this](LogLevel, std::string const& text) {
                std::lock_guard lock(m_mutex);
                m_log.push_back(text);
            });
            m_ended = true;
        });
    }
    ~DockThread() { stop(); }
    // Posts the quit and waits, pumping, for the thread's end (which destroys the panel on this thread).
    bool stop()
    {
        if (!m_thread.joinable())
            return true;
        pump_until([&] { return m_id.load() != 0; });
        // The comma expression sends the quit again on each round and yields false, so the loop
        // goes on until the thread reports its end. A quit sent before the dock could receive it
        // is thus followed by another.
        bool ended = pump_until([&] { return m_ended.load() || (quit_dock(m_id), false); }, 30s);
        m_thread.join();
        return ended;
    }
    // Compares only the start of a line, so tests can leave out changing parts such as the pid.
    bool logged(std::string const& start)
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_log.begin(), m_log.end(), [&](auto const& line) { return line.starts_with(start); });
    }
    std::string log_text()
    {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (auto const& line : m_log)
            all += line + "\n";
        return all;
    }

private:
    std::thread m_thread;
    std::atomic<DWORD> m_id = 0;
    std::atomic<bool> m_ended = false;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

DockTarget stand_in_target(std::string name)
{
    return { { std::move(name) }, std::nullopt, 200, 150 };
}

// The child takes its arguments by position: the title comes second there, though it is the last
// parameter here.
std::vector<std::string> window_args(int x, int y, int w, int h, std::string flags, std::string title = "Stand-in launcher")
{
    return { "window", title, std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h), flags };
}

// The top-level windows of a process, by its executable name.
std::vector<HWND> windows_of(std::string const& exe)
{
    std::vector<std::string> names { exe };
    auto pids = os::processes_by_name(names, true);
    std::vector<HWND> found;
    if (pids.empty())
        return found;
    auto ws = make_window_system();
    for (WindowId w : ws->top_level_windows())
        if (ws->window_pid(w) == pids.front() && ws->is_visible(w))
            found.push_back(hwnd_of(w));
    return found;
}

// The first window that has no owner, is not a tool window and is at least 200 wide, which passes
// over decoys of the kinds the first test counts. Null until such a window is up.
HWND main_window_of(std::string const& exe)
{
    for (HWND h : windows_of(exe))
        if (!GetWindow(h, GW_OWNER) && !(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW))
            if (RECT r {}; GetWindowRect(h, &r) && r.right - r.left >= 200)
                return h;
    return nullptr;
}

std::optional<Rect> rect_of(HWND h)
{
    RECT r {};
    if (!GetWindowRect(h, &r))
        return std::nullopt;
    return Rect { r.left, r.top, r.right, r.bottom };
}

// Walks down the z-order from upper, so true means that lower comes somewhere beneath it, not
// necessarily directly.
bool above(HWND upper, HWND lower)
{
    for (HWND h = GetWindow(upper, GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT))
        if (h == lower)
            return true;
    return false;
}

// The child shows its main window and three decoys. The search must pick the main one, and each
// decoy must be refused both from its window information and through its handle.
TEST(Win32Desktop, FindsTheStandInLauncherAndPassesOverItsOtherWindows)
{
    TempDir dir;
    StartedChild child(dir.path(), "fakelauncher.exe", window_args(100, 100, 300, 200, "decoys"));
    ASSERT_TRUE(child.started);
    auto ws = make_window_system();
    std::optional<WindowInfo> found;
    // The count comes first, so the search is judged only once all four windows are up and every
    // decoy had its chance to be picked.
    ASSERT_TRUE(pump_until([&] { return windows_of("fakelauncher.exe").size() == 4 && (found = find_target_window(*ws, stand_in_target("fakelauncher.exe"))); }));
    EXPECT_EQ(found->process, "fakelauncher.exe");
    EXPECT_EQ(found->title, "Stand-in launcher");
    EXPECT_EQ(found->class_name, "ChildProgramWindow");
    EXPECT_TRUE((found->rect == Rect { 100, 100, 400, 300 }));
    EXPECT_FALSE(found->owned);
    EXPECT_FALSE(found->tool_window);

    int owned = 0, tool = 0, small = 0;
    for (HWND h : windows_of("fakelauncher.exe")) {
        auto info = read_window_info(*ws, id_of(h));
        ASSERT_TRUE(info);
        if (h == hwnd_of(found->window))
            continue;
        EXPECT_FALSE(window_matches_target(stand_in_target("fakelauncher.exe"), *info));
        // The flags add up as 0 or 1; over the three decoys each kind must come to exactly one.
        owned += info->owned;
        tool += info->tool_window;
        small += info->rect.width() < 200;
        EXPECT_FALSE(check_candidate_window(*ws, stand_in_target("fakelauncher.exe"), id_of(h)));
    }
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(tool, 1);
    EXPECT_EQ(small, 1);
    EXPECT_TRUE(check_candidate_window(*ws, stand_in_target("fakelauncher.exe"), found->window));

    // This system's compositor answers neither question: the window's own rectangle and "not cloaked" hold.
    EXPECT_FALSE(ws->extended_frame_bounds(found->window));
    EXPECT_FALSE(ws->cloaked(found->window).has_value());
    EXPECT_EQ(window_frame_bounds(*ws, found->window), ws->window_rect(found->window));
    EXPECT_EQ(window_show_state(*ws, found->window), ShowState::Normal);
}

TEST(Win32Desktop, SmallIconSizeAt96Dpi)
{
    auto ws = make_window_system();
    // Asserted first, because the expected size of 16 belongs to this DPI.
    ASSERT_EQ(ws->primary_monitor_dpi(), 96u);
    EXPECT_EQ(small_icon_size(*ws), 16);
}

// Takes one launcher through its life: shown, minimised, maximised, restored, covered by other
// windows and closed. Each part starts from the state the one before left, so their order matters.
TEST(Win32Dock, FollowsTheStandInLauncher)
{
    TempDir dir;
    StartedChild launcher(dir.path(), "fakelauncher.exe", window_args(100, 100, 500, 400, "-"));
    ASSERT_TRUE(launcher.started);
    HWND l = nullptr;
    ASSERT_TRUE(pump_until([&] { return (l = main_window_of("fakelauncher.exe")) != nullptr; }));
    SetForegroundWindow(l);

    DockConfig config;
    config.target = stand_in_target("fakelauncher.exe");
    // The wait before a hidden panel's window is released, which the end of the test sees in the
    // log.
    config.release_when_gone = 2s;
    TestHost* host = nullptr;
    DockThread dock(config, host);

    // Visibility is checked along with the rectangle because the panel window exists before it is
    // shown, and its handle is null before that.
    auto panel_at = [&](Rect want) {
        HWND p = host->panel;
        return p && IsWindowVisible(p) && rect_of(p) == std::optional(want);
    };
    // The launcher spans 100 to 600, so the panel starts at 600 + 8 = 608, ends at 608 + 420 =
    // 1028 and takes over the launcher's top and bottom.
    ASSERT_TRUE(pump_until([&] { return panel_at({ 608, 100, 1028, 500 }); })) << dock.log_text();
    EXPECT_TRUE(host->intro);
    // TestHost makes the window without extended styles, so this bit was added by the dock.
    EXPECT_TRUE(GetWindowLongPtrW(host->panel, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(dock.logged("dock: attached to 'Stand-in launcher' (class 'ChildProgramWindow', process fakelauncher.exe pid "));

    // The launcher belongs to another process, so the request is only queued, and the test polls
    // for its effect.
    ShowWindowAsync(l, SW_MINIMIZE);
    ASSERT_TRUE(pump_until([&] { return !IsWindowVisible(host->panel); })) << dock.log_text();
    EXPECT_GE(host->hidden.load(), 1);

    // The screen's size is not fixed here, so the tab's place is worked out from the real work
    // area. With 0 to 1040, the 140 high tab would start at 450.
    MONITORINFO monitor { sizeof monitor };
    GetMonitorInfoW(MonitorFromWindow(l, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT const work = monitor.rcWork;
    int const tab_top = work.top + ((work.bottom - work.top) - 140) / 2;
    ShowWindowAsync(l, SW_MAXIMIZE);
    ASSERT_TRUE(pump_until([&] { return IsZoomed(l); }));
    // A maximised launcher shows its tab only while it or the panel is in front; with another
    // program there the tab is hidden.
    SetForegroundWindow(l);
    ASSERT_TRUE(pump_until([&] { return panel_at({ work.right - 28, tab_top, work.right, tab_top + 140 }); })) << dock.log_text();
    EXPECT_FALSE(host->intro);

    ShowWindowAsync(l, SW_RESTORE);
    ASSERT_TRUE(pump_until([&] { return panel_at({ 608, 100, 1028, 500 }); })) << dock.log_text();
    // The tab was topmost, so going back to a side panel must also clear that style.
    EXPECT_FALSE(GetWindowLongPtrW(host->panel, GWL_EXSTYLE) & WS_EX_TOPMOST);

    {
        // Another program's window comes up over the panel while the launcher is in front.
        StartedChild cover(dir.path(), "cover.exe", window_args(900, 150, 400, 300, "noactivate", "Cover"));
        HWND c = nullptr;
        ASSERT_TRUE(pump_until([&] { return (c = main_window_of("cover.exe")) != nullptr; }));
        SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
        SetForegroundWindow(l);
        // Needs both the log line and the real z-order: the line shows that the dock noticed, the
        // order that the raise took effect.
        ASSERT_TRUE(pump_until([&] {
            return dock.logged("dock: the panel was behind a 'ChildProgramWindow' window, raised it (correction 1)")
                && above(host->panel, c);
        })) << dock.log_text() << "foreground is launcher: " << (GetForegroundWindow() == l) << " cover above: " << above(c, host->panel)
            << " covering: " << find_covering_window(*make_window_system(), id_of(host->panel.load()), id_of(l)).has_value();

        // With a topmost window over both, the panel is raised above the ordinary one again but never
        // above the topmost one.
        StartedChild top(dir.path(), "topcover.exe", window_args(950, 200, 400, 300, "topmost,noactivate", "Top cover"));
        HWND t = nullptr;
        ASSERT_TRUE(pump_until([&] { return (t = main_window_of("topcover.exe")) != nullptr; }));
        // Puts the ordinary cover over the panel again, so that a second correction is due.
        SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
        SetForegroundWindow(l);
        ASSERT_TRUE(pump_until([&] {
            return dock.logged("dock: the panel was behind a 'ChildProgramWindow' window, raised it (correction 2)")
                && above(host->panel, c);
        })) << dock.log_text();
        EXPECT_TRUE(above(t, host->panel));
        EXPECT_FALSE(GetWindowLongPtrW(host->panel, GWL_EXSTYLE) & WS_EX_TOPMOST);
    }

    PostMessageW(l, WM_CLOSE, 0, 0);
    // The hide reaches the panel's own thread as a message, after the dock has logged it.
    ASSERT_TRUE(pump_until([&] {
        return dock.logged("dock: launcher window is gone, panel hidden") && !IsWindowVisible(host->panel);
    })) << dock.log_text();
    // Closing hides the panel first; its window goes only after the release time of 2 s has
    // passed.
    ASSERT_TRUE(pump_until([&] { return host->destroyed.load() == 1; })) << dock.log_text();
    EXPECT_TRUE(dock.logged("dock: panel out of sight for 2 s, releasing its window"));
    EXPECT_EQ(host->panel.load(), nullptr);
}

// Here the launcher is a window of this very process. With scans 60 s apart, attaching within the
// 30 s limit has to come from the window event.
TEST(Win32Dock, AttachesOnAShowEventRaisedInThisProcess)
{
    wchar_t path[MAX_PATH] {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path);
    // Keeps what follows the last separator. Without one, npos + 1 wraps to 0 and the whole path
    // is kept.
    exe = exe.substr(exe.find_last_of(L"\\/") + 1);
    // wchar_t is 16 bits wide on Windows, so its text can be read as UTF-16 units.
    std::string own_name = text::to_lower(text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<char16_t const*>(exe.data()), exe.size())));

    DockConfig config;
    config.target = stand_in_target(own_name);
    config.scan_interval = 60s;
    TestHost* host = nullptr;
    DockThread dock(config, host);
    // The first scan finds this process but no window of it: the panel is made ahead.
    ASSERT_TRUE(pump_until([&] { return dock.logged("dock: the launcher is starting, getting the panel ready") && host->opened.load() == 1; }))
        << dock.log_text();

    register_class(L"DockTestLauncher");
    HWND l = CreateWindowExW(0, L"DockTestLauncher", L"Own launcher", WS_OVERLAPPEDWINDOW, 50, 60, 400, 300, nullptr,
        nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(l);
    // Shows the window at 50 to 450 across and 60 to 360 down, so the panel is due at 450 + 8 =
    // 458, up to 878.
    ShowWindow(l, SW_SHOWNOACTIVATE);
    auto const shown_at = std::chrono::steady_clock::now();
    // Raised again while nothing happens: an event that comes while the dock is inside a step is dropped.
    auto raised_at = shown_at - 1s;
    ASSERT_TRUE(pump_until([&] {
        // raised_at starts one second back, so the first round raises the event at once. Later
        // rounds repeat it every 500 ms until the log shows the dock attached.
        if (std::chrono::steady_clock::now() - raised_at >= 500ms && !dock.logged("dock: attached to")) {
            NotifyWinEvent(EVENT_OBJECT_SHOW, l, OBJID_WINDOW, CHILDID_SELF);
            raised_at = std::chrono::steady_clock::now();
        }
        HWND p = host->panel;
        return p && IsWindowVisible(p) && rect_of(p) == std::optional(Rect { 458, 60, 878, 360 });
    })) << dock.log_text() << "candidate: " << check_candidate_window(*make_window_system(), config.target, id_of(l)).has_value();
    EXPECT_LT(std::chrono::steady_clock::now() - shown_at, 30s) << "the event, not the next scan, found it";
    EXPECT_TRUE(dock.logged("dock: attached to 'Own launcher' (class 'DockTestLauncher', process " + own_name));
    EXPECT_EQ(host->opened.load(), 1) << "the panel made ahead is the one shown";

    // A quit ends the thread: the panel is hidden and its window destroyed.
    ASSERT_TRUE(dock.stop());
    EXPECT_EQ(host->destroyed.load(), 1);
    // The launcher window is still open at this point, so the one hide came from the quit, not
    // from the launcher going away.
    EXPECT_EQ(host->hidden.load(), 1);
    EXPECT_TRUE(dock.logged("dock: launcher window is gone, panel hidden"));
    DestroyWindow(l);
}

}
}
