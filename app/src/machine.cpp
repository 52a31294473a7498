/*
 * Reads the PC's memory, thread count and graphics adapter once and keeps them for the life of the
 * process. read_machine_facts asks the system and passes the raw values to machine_facts_from,
 * which rounds and clamps them and has choose_graphics pick one adapter.
 */
#include "app/machine.hpp"

#include "text/unicode.hpp"

#include <limits>
#include <mutex>

#include "app/log.hpp"

namespace app {

std::uint64_t memory_gb_from_bytes(std::uint64_t bytes)
{
    // Half of a unit of 2^30 bytes, added so that the shift rounds to the nearest. 17,000,000,000
    // bytes give 16, where the shift alone would give 15. Near the top of the range the sum is
    // capped, as it would otherwise wrap round to almost nothing.
    constexpr std::uint64_t half = 536'870'912;
    std::uint64_t rounded = bytes > std::numeric_limits<std::uint64_t>::max() - half
        ? std::numeric_limits<std::uint64_t>::max()
        : bytes + half;
    return rounded >> 30;
}

std::optional<Graphics> choose_graphics(std::optional<std::vector<os::GraphicsAdapter>> const& adapters)
{
    if (!adapters)
        return std::nullopt;
    std::optional<Graphics> kept;
    for (auto const& adapter : *adapters) {
        if (adapter.software)
            continue;
        // The limit counts UTF-16 units, so the cut can fall inside a surrogate pair.
        auto units = std::u16string_view(adapter.description).substr(0, 128);
        Graphics graphics { std::string(text::trim(text::utf16_to_utf8_lossy(units))),
            adapter.dedicated_memory / 1'048'576 };
        // On a tie the earlier adapter stays.
        if (!kept || graphics.memory_mb > kept->memory_mb)
            kept = std::move(graphics);
    }
    return kept;
}

MachineFacts machine_facts_from(std::optional<std::uint64_t> memory_bytes, std::uint64_t threads,
    std::optional<std::vector<os::GraphicsAdapter>> const& adapters)
{
    MachineFacts facts;
    // Memory that could not be read is given as 0, and the log line then says 0 GB.
    facts.memory_gb = memory_bytes ? memory_gb_from_bytes(*memory_bytes) : 0;
    facts.threads = static_cast<std::uint32_t>(std::min<std::uint64_t>(threads, std::numeric_limits<std::uint32_t>::max()));
    facts.graphics = choose_graphics(adapters);
    return facts;
}

std::string machine_facts_line(MachineFacts const& facts)
{
    std::string line = "pc: " + std::to_string(facts.memory_gb) + " GB of memory, " + std::to_string(facts.threads) + " threads, ";
    if (facts.graphics)
        line += "graphics " + facts.graphics->name + " with " + std::to_string(facts.graphics->memory_mb) + " MB of its own";
    else
        line += "graphics not known";
    return line;
}

MachineFacts const& read_machine_facts()
{
    // The first caller does the reading and logs the line; the language makes callers on other
    // threads wait until it is done.
    static MachineFacts const facts = [] {
        auto made = machine_facts_from(os::total_memory_bytes(), os::hardware_threads(), os::graphics_adapters());
        log("panel_app_lib::machine")->info(machine_facts_line(made));
        return made;
    }();
    return facts;
}

}
