// The dock thread on X11: one poll over the X connection, a timerfd and the stop signal. Window events
// come from the root window (the active window, the client list) and from the windows of the followed
// launcher's process, and reach the follower with the Windows event numbers it knows.
#include "x11_desktop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dock::x11 {

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

StopSignal::~StopSignal()
{
    if (m_fd >= 0) ::close(m_fd);
}

void StopSignal::stop()
{
    std::uint64_t one = 1;
    (void)!::write(m_fd, &one, sizeof one);
}

namespace {

class TimerFd final : public StepTimer {
public:
    TimerFd() : m_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) { }
    ~TimerFd() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    void arm(std::uint32_t period_ms) override { set(period_ms); }
    void stop() override { set(0); }
    int fd() const { return m_fd; }
    void drain()
    {
        std::uint64_t expirations = 0;
        (void)!::read(m_fd, &expirations, sizeof expirations);
    }

private:
    void set(std::uint32_t period_ms)
    {
        itimerspec spec {};
        spec.it_interval.tv_sec = period_ms / 1000;
        spec.it_interval.tv_nsec = static_cast<long>(period_ms % 1000) * 1'000'000;
        spec.it_value = spec.it_interval;
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
    }
    int m_fd;
};

// Hooks on X11: the system-wide ones are the root window's property changes; the ones for a process are
// the structure and property events of that process's client windows, found again whenever the
// manager's client list changes.
class X11Hooks final : public EventHooks {
public:
    X11Hooks(xcb_connection_t* connection, X11Desktop& desktop) : m_connection(connection), m_desktop(desktop) { }

    std::vector<HookHandle> install(std::span<EventRange const> ranges, Pid pid) override
    {
        std::vector<HookHandle> handles;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            HookHandle handle = ++m_last;
            m_hooks[handle] = pid;
            handles.push_back(handle);
        }
        if (pid != 0) watch_clients();
        return handles;
    }

    void remove(HookHandle hook) override
    {
        m_hooks.erase(hook);
        // The last hook of a process gone: its windows are let go.
        for (auto it = m_watched.begin(); it != m_watched.end();) {
            if (!watching_pid(it->second)) {
                m_desktop.masks().remove(it->first, Interest::Hooks);
                it = m_watched.erase(it);
            } else {
                ++it;
            }
        }
        xcb_flush(m_connection);
    }

    // Windows of the hooked processes, each watched once; returns the windows that are new in the list.
    std::vector<xcb_window_t> watch_clients()
    {
        auto clients = m_desktop.client_list();
        std::vector<xcb_window_t> added;
        std::set<xcb_window_t> now(clients.begin(), clients.end());
        for (xcb_window_t w : clients)
            if (!m_known.contains(w)) added.push_back(w);
        m_known = std::move(now);
        for (xcb_window_t w : clients) {
            if (m_watched.contains(w)) continue;
            Pid pid = m_desktop.window_pid(w);
            if (pid == 0 || !watching_pid(pid)) continue;
            m_desktop.masks().add(w, Interest::Hooks);
            m_watched[w] = pid;
        }
        std::erase_if(m_watched, [&](auto const& entry) { return !m_known.contains(entry.first); });
        xcb_flush(m_connection);
        return added;
    }

    bool watched(xcb_window_t w) const { return m_watched.contains(w); }

private:
    bool watching_pid(Pid pid) const
    {
        return std::any_of(m_hooks.begin(), m_hooks.end(), [pid](auto const& hook) { return hook.second == pid; });
    }

    xcb_connection_t* m_connection;
    X11Desktop& m_desktop;
    std::map<HookHandle, Pid> m_hooks;
    std::map<xcb_window_t, Pid> m_watched;
    std::set<xcb_window_t> m_known;
    HookHandle m_last = 0;
};

// What the follower reads during one step or one batch of events, it reads in one round trip.
class Step {
public:
    explicit Step(X11Desktop& desktop) : m_desktop(desktop) { m_desktop.begin_step(); }
    ~Step() { m_desktop.end_step(); }
    Step(Step const&) = delete;
    Step& operator=(Step const&) = delete;

private:
    X11Desktop& m_desktop;
};

class Driver {
public:
    Driver(xcb_connection_t* connection, X11Desktop& desktop, X11Hooks& hooks, DockFollower& follower)
        : m_connection(connection), m_desktop(desktop), m_hooks(hooks), m_follower(follower)
    {
    }

    void handle(xcb_generic_event_t const* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto const* e = reinterpret_cast<xcb_property_notify_event_t const*>(event);
            if (e->window == m_desktop.root_window()) {
                root_property(e->atom);
            } else if (m_hooks.watched(e->window) && e->atom == m_desktop.atom("_NET_WM_STATE")) {
                bool const hidden = m_desktop.is_minimised(e->window);
                m_follower.on_win_event(hidden ? event::minimize_start : event::minimize_end, e->window, 0, 0);
            }
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto const* e = reinterpret_cast<xcb_configure_notify_event_t const*>(event);
            if (m_hooks.watched(e->window)) m_follower.on_win_event(event::location_change, e->window, 0, 0);
            return;
        }
        case XCB_MAP_NOTIFY: {
            auto const* e = reinterpret_cast<xcb_map_notify_event_t const*>(event);
            if (m_hooks.watched(e->window)) m_follower.on_win_event(event::show, e->window, 0, 0);
            return;
        }
        case XCB_UNMAP_NOTIFY: {
            auto const* e = reinterpret_cast<xcb_unmap_notify_event_t const*>(event);
            if (m_hooks.watched(e->window)) m_follower.on_win_event(event::hide, e->window, 0, 0);
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            auto const* e = reinterpret_cast<xcb_destroy_notify_event_t const*>(event);
            if (m_hooks.watched(e->window)) m_follower.on_win_event(event::destroy, e->window, 0, 0);
            return;
        }
        default:
            return;
        }
    }

private:
    void root_property(xcb_atom_t property)
    {
        if (property == m_desktop.atom("_NET_ACTIVE_WINDOW")) {
            m_follower.on_win_event(event::foreground, m_desktop.foreground(), 0, 0);
        } else if (property == m_desktop.atom("_NET_CLIENT_LIST_STACKING")) {
            for (xcb_window_t w : m_hooks.watch_clients())
                m_follower.on_win_event(event::show, w, 0, 0);
        }
    }

    xcb_connection_t* m_connection;
    X11Desktop& m_desktop;
    X11Hooks& m_hooks;
    DockFollower& m_follower;
};

}

void run_dock(DockConfig config, std::unique_ptr<DockHost> host, PanelActions actions, LogFn log,
    std::shared_ptr<StopSignal> stop)
{
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        if (log) log(LogLevel::Warn, "dock: there is no X11 display, the panel does not follow the launcher");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    xcb_window_t const root = screens.data->root;

    X11Desktop desktop(connection, root, std::move(actions));
    desktop.masks().add(root, Interest::Hooks);
    X11Hooks hooks(connection, desktop);
    TimerFd timer;
    SystemClock clock;
    DockFollower follower(std::move(config), std::move(host), DockSystem {desktop, hooks, timer, clock, log});
    Driver driver(connection, desktop, hooks, follower);
    {
        Step step(desktop);
        hooks.watch_clients();
        follower.start();
    }

    for (;;) {
        // Replies waited for during a step may have brought events along; take those before sleeping.
        // The events that came together are one step: what they make the follower read is read once,
        // after the last of them. Those that come with its answers may be newer than the answers, so
        // they wait for the next step. Each event has dropped the kept answers it may change by the
        // time it is handed out here.
        for (;;) {
            std::vector<Event> batch;
            while (Event event = desktop.next_event()) batch.push_back(std::move(event));
            if (batch.empty()) break;
            Step step(desktop);
            for (Event const& event : batch) driver.handle(event.get());
        }
        if (xcb_connection_has_error(connection)) {
            if (log) log(LogLevel::Warn, "dock: the connection to the X11 display was lost, the dock stops");
            break;
        }
        xcb_flush(connection);
        pollfd fds[3] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {timer.fd(), POLLIN, 0},
            {stop ? stop->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) continue;
        if (fds[2].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) {
            timer.drain();
            Step step(desktop);
            follower.tick();
        }
    }
    follower.finish();
    xcb_disconnect(connection);
}

}
