#pragma once
// The app handle: what hooks, commands and threads reach the app through. It lives until the process
// ends, so threads may keep a reference to it.
#include "app/app_context.hpp"
#include "app/state.hpp"
#include "app/update_phase.hpp"
#include "host/host.hpp"

#include <memory>

namespace app {

struct App {
    host::Host& host;
    AppContext const& context;
    std::shared_ptr<PanelState> panel;
    UpdateState& update;
};

}
