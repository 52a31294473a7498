#pragma once
// What the PC is made of, found once per process and logged once; the setup status suggests a preset by it.
#include "os/machine.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct Graphics {
    std::string name;
    std::uint64_t memory_mb = 0;
};

struct MachineFacts {
    std::optional<Graphics> graphics;
    std::uint64_t memory_gb = 0; // rounded to the nearest GiB, halves up
    std::uint32_t threads = 0;
};

// The facts of this process: the first call (from any thread) reads and logs them, later calls only
// answer the stored value.
MachineFacts const& read_machine_facts();

// How raw system answers become the facts, and the one log line about them.
std::uint64_t memory_gb_from_bytes(std::uint64_t bytes);
std::optional<Graphics> choose_graphics(std::optional<std::vector<os::GraphicsAdapter>> const& adapters);
MachineFacts machine_facts_from(std::optional<std::uint64_t> memory_bytes, std::uint64_t threads,
    std::optional<std::vector<os::GraphicsAdapter>> const& adapters);
std::string machine_facts_line(MachineFacts const& facts);

}
