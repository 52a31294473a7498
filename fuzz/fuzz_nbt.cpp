// The multiplayer list's reader on any bytes: no crash; whatever it accepts writes back byte for byte,
// and putting a server into it gives a file that reads again with the server first or already listed.
#include "mc/servers.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    auto root = mc::read_servers_dat(bytes);
    if (!root)
        return 0;
    if (mc::write_nbt_root(*root) != bytes)
        std::abort();

    auto change = mc::put_server_entry(root->body, "Fuzz", "fuzz.example:25570");
    if (!change || *change == mc::ServersChange::Unchanged)
        return 0;
    auto again = mc::read_servers_dat(mc::write_nbt_root(*root));
    if (!again)
        std::abort();
    auto unchanged = mc::put_server_entry(again->body, "Fuzz", "fuzz.example:25570");
    if (!unchanged || *unchanged != mc::ServersChange::Unchanged)
        std::abort();
    return 0;
}
