// The setup state reader on any bytes: no crash; a record it accepts is written and read back as the same
// record, and every path in it is one a pack may write to.
#include "mc/pack.hpp"
#include "mc/setup_state.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto state = mc::parse_setup_state(text);
    if (!state)
        return 0;
    for (auto const& owned : state->files) {
        if (!mc::classify_pack_path(owned.path))
            std::abort();
    }
    for (auto const& path : state->left) {
        if (!mc::classify_pack_path(path))
            std::abort();
    }
    auto again = mc::parse_setup_state(mc::format_setup_state(*state));
    if (!again || *again != *state)
        std::abort();
    return 0;
}
