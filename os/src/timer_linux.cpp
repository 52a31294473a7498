// Linux side of long waits: one absolute deadline on the monotonic clock, so a signal that interrupts the
// sleep never makes the wait longer or shorter.
#include "os/timer.hpp"

#include <cerrno>
#include <thread>
#include <time.h>

namespace os {

std::expected<void, Error> wait_on_timer(std::chrono::milliseconds span)
{
    timespec deadline {};
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
        return std::unexpected(last_error());
    auto const ms = span.count() < 0 ? 0 : span.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    int rc;
    while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr)) == EINTR) { }
    if (rc != 0)
        return std::unexpected(error_from_code(static_cast<unsigned long>(rc)));
    return {};
}

void wait_span(std::chrono::milliseconds span)
{
    if (!wait_on_timer(span))
        std::this_thread::sleep_for(span);
}

}
