/*
 * Keeps the current update phase behind a lock and tells the panel, by name, when it changes.
 */
#include "app/update_phase.hpp"

#include "host/host.hpp"

namespace app {

std::string_view update_phase_name(UpdatePhase phase)
{
    switch (phase) {
    case UpdatePhase::Current: return "current";
    case UpdatePhase::Checking: return "checking";
    case UpdatePhase::Downloading: return "downloading";
    case UpdatePhase::Ready: return "ready";
    }
    return "current";
}

UpdatePhase UpdateState::get() const
{
    std::lock_guard lock(m_lock);
    return m_phase;
}

UpdatePhase UpdateState::swap(UpdatePhase phase)
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_phase, phase);
}

void set_update_state(host::Host& host, UpdateState& state, UpdatePhase phase)
{
    // swap returns the earlier phase, so setting the same phase again sends no event. The lock is
    // already released when emit runs.
    if (state.swap(phase) == phase) return;
    (void)host.emit("panel", "update://changed", std::string(update_phase_name(phase)));
}

}
