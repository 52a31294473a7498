#pragma once
// State shared between the dock and the page: whether the panel is on screen, and a pending intro.
// Each flag is read and written in one atomic step; nothing reads the two together under a lock.
#include <atomic>

namespace app {

struct PanelState {
    std::atomic<bool> shown = false;
    std::atomic<bool> intro = false;
};

}
