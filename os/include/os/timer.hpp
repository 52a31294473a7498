#pragma once
// Long waits of a thread that has nothing else to do until then.
#include "os/error.hpp"

#include <chrono>
#include <expected>

namespace os {

// Waits the span on a one-shot high-resolution waitable timer on Windows, a monotonic sleep elsewhere. The
// error says why the timer could not be made, set or waited on; nothing was waited then.
std::expected<void, Error> wait_on_timer(std::chrono::milliseconds span);

// Waits the span on the timer, or, when the timer fails, sleeps the whole span instead.
void wait_span(std::chrono::milliseconds span);

}
