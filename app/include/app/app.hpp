#pragma once
// The app handle: what hooks, commands and threads reach the app through. It lives until the process
// ends, so threads may keep a reference to it.
#include "app/app_context.hpp"
#include "app/state.hpp"
#include "app/task_pool.hpp"
#include "app/update_phase.hpp"
#include "host/host.hpp"
#include "mc/download.hpp"
#include "mc/pack.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace app {

struct UpdateTesting;
struct StatusRead;

struct App {
    host::Host& host;
    AppContext const& context;
    std::shared_ptr<PanelState> panel;
    UpdateState& update;
    // The trust and host mapping the download agents of the test build take; the program leaves it empty.
    std::optional<mc::AgentTesting> agent_testing;
    // The key, trust and waits the test build's update takes in place of the carried ones; the program
    // leaves it null.
    UpdateTesting const* update_testing = nullptr;
    // Held by the one setup command at work; taken and given back in single atomic steps.
    std::atomic<bool> setup_busy = false;
    // Counts each taking and giving back of `setup_busy` by a setup command, so that a status read can
    // tell whether the game's files may have changed since it began.
    std::atomic<std::uint64_t> setup_changes = 0;
    // What the setup status reads remember of the pack's files, and the read under way that status calls
    // arriving meanwhile share (setup_status.cpp).
    mutable mc::PackHashMemo pack_hashes;
    std::mutex status_lock;
    std::shared_ptr<StatusRead> status_read;
    // Last, so that its workers are joined before anything they use goes.
    TaskPool tasks {};
};

}
