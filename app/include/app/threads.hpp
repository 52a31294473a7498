#pragma once
// The short unnamed threads the app starts and never joins (opening the setup window, waiting for the
// mods update).
#include <functional>

namespace app {

// Starts `body` on a thread of its own, detached. A thread that cannot be started stops the program
// with "failed to spawn thread": what it was to do has no other way to happen.
void start_unnamed_thread(std::function<void()> body);

}
