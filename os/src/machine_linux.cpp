// Linux stand-in for the machine facts. There is no DXGI here, so no adapter list.
#include "os/machine.hpp"

#include <sys/sysinfo.h>
#include <unistd.h>

namespace os {

std::optional<std::uint64_t> total_memory_bytes()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::uint64_t hardware_threads()
{
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::optional<std::vector<GraphicsAdapter>> graphics_adapters() { return std::nullopt; }

}
