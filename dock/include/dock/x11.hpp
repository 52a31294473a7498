#pragma once
// The dock on an X11 desktop: the window system read through an xcb connection of the dock thread's own
// (never Xlib, whose error handler is process-wide and the toolkit's), and the thread body that drives the
// follower from the X connection, a timer and a stop signal.
#include "dock/follower.hpp"
#include "dock/window_system.hpp"

#include <functional>
#include <memory>

namespace dock::x11 {

// What is done to the panel window on the dock's behalf by the program that owns it: its toolkit keeps
// its own idea of where the window is and whether it is mapped, and undoes changes made behind its back.
// Both are asked from the dock thread and must not wait for the toolkit.
struct PanelActions {
    std::function<void(WindowId panel, Rect rect, bool keep_above)> show;
    std::function<void(WindowId panel)> hide;
};

// Ends a running `run_dock` from any thread.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(StopSignal const&) = delete;
    StopSignal& operator=(StopSignal const&) = delete;
    void stop();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The body of the thread "dock": follows until `stop` is signalled or the X connection fails, then hides
// the panel and destroys its window. Without an X display it logs one warning and returns at once.
void run_dock(DockConfig config, std::unique_ptr<DockHost> host, PanelActions actions, LogFn log,
    std::shared_ptr<StopSignal> stop = nullptr);

}
