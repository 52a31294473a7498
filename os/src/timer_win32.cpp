// Windows side of long waits: a high-resolution waitable timer keeps its due time across the system's
// sleep states as a plain Sleep does not; it exists from Windows 10 1803, and Sleep stands in before that.
#include <windows.h>

#include "os/timer.hpp"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace os {

std::expected<void, Error> wait_on_timer(std::chrono::milliseconds span)
{
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer)
        return std::unexpected(last_error());
    LARGE_INTEGER due {};
    // Negative: relative to now, in units of 100 ns.
    due.QuadPart = -static_cast<LONGLONG>(span.count() < 0 ? 0 : span.count()) * 10'000;
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        auto error = last_error();
        CloseHandle(timer);
        return std::unexpected(error);
    }
    DWORD waited = WaitForSingleObject(timer, INFINITE);
    auto error = last_error();
    CloseHandle(timer);
    if (waited != WAIT_OBJECT_0)
        return std::unexpected(error);
    return {};
}

void wait_span(std::chrono::milliseconds span)
{
    if (!wait_on_timer(span))
        Sleep(static_cast<DWORD>(span.count() < 0 ? 0 : span.count()));
}

}
