#pragma once
// The dock on Windows: the Win32 window system and the thread body that drives the follower with
// window-event hooks, a thread timer and the thread's message loop. Declared without Windows types.
#include "dock/follower.hpp"
#include "dock/window_system.hpp"

#include <cstdint>
#include <memory>

namespace dock::win {

// The desktop as Win32 shows it to the calling thread.
std::unique_ptr<WindowSystem> make_window_system();

// The body of the thread "dock": runs the follower until the thread's message loop gets WM_QUIT, then
// hides the panel and destroys its window. The thread asks to see physical pixels on every monitor
// (best effort: some systems refuse).
void run_dock(DockConfig config, std::unique_ptr<DockHost> host, LogFn log);

// Ends `run_dock` on the thread with this id.
bool quit_dock(std::uint32_t thread_id);

}
