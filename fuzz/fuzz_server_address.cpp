// The address gate on any bytes: no crash, and every accepted address reads back to itself from the
// text form it is written in.
#include "mc/server_address.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto address = mc::parse_server_address(text);
    if (!address)
        return 0;
    if (address->host.empty() || address->port == 0 || address->host.size() > 255)
        std::abort();
    auto again = mc::parse_server_address(mc::server_address_text(*address));
    if (!again || *again != *address)
        std::abort();
    return 0;
}
