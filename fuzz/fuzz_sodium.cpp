// The sodium-options.json editor on any bytes: no crash, however deep or large the document; what it
// writes reads back, holds the preset already, and a reset of it is stable.
#include "mc/graphics_mods.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto written = mc::write_sodium_preset(text);
    auto reset = mc::reset_sodium_preset(text);
    require(written.has_value() == reset.has_value());
    require(written.has_value() == mc::parse_sodium_options(text).has_value());
    if (!written)
        return 0;
    require(mc::write_sodium_preset(*written) == *written);
    auto again = mc::reset_sodium_preset(*reset);
    require(again && *again == *reset);
    auto root = mc::parse_sodium_options(*reset);
    require(root && !root->contains("quality") && !root->contains("performance"));
    return 0;
}
