#pragma once
// What the PC is made of: memory, logical processors and graphics adapters, as the system reports them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace os {

// Total physical memory in bytes; nothing when the system does not say.
std::optional<std::uint64_t> total_memory_bytes();

// Logical processors the system reports; 0 when it reports none.
std::uint64_t hardware_threads();

struct GraphicsAdapter {
    std::u16string description; // up to 128 UTF-16 units, as the system gives it (up to the first zero)
    std::uint64_t dedicated_memory = 0; // bytes of video memory of its own
    bool software = false;              // a software renderer, not a card
};

// The adapters in the system's order (at most 16); nothing when the adapters cannot be listed at all
// (no DXGI here, or no factory). Adapters whose description cannot be read are left out.
std::optional<std::vector<GraphicsAdapter>> graphics_adapters();

}
