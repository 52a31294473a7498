#pragma once
// The update's phase, the one piece of the self-update that the page sees.
#include <cstdint>
#include <mutex>
#include <string_view>

namespace host {
class Host;
}

namespace app {

enum class UpdatePhase : std::uint8_t { Current = 0, Checking = 1, Downloading = 2, Ready = 3 };

// The name the page receives: "current", "checking", "downloading" or "ready".
std::string_view update_phase_name(UpdatePhase phase);

// The lock is held only to read or swap the one byte, never while anything else is done.
class UpdateState {
public:
    UpdatePhase get() const;
    // Stores the phase and answers the one it replaced.
    UpdatePhase swap(UpdatePhase phase);

private:
    mutable std::mutex m_lock;
    UpdatePhase m_phase = UpdatePhase::Current;
};

// Stores the phase and, when it changed, tells the panel window with "update://changed"; a failure to
// tell it is ignored (a page that starts later asks for the phase).
void set_update_state(host::Host& host, UpdateState& state, UpdatePhase phase);

}
