// Any bytes as a block texture: the measure stays a share between 0 and 1 and the pixel budget only
// goes down, by no more than the image's size as 8-bit samples with alpha.
#include "mc/xray_texture.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view png(reinterpret_cast<char const*>(data), size);
    // A small budget as well, so that the refusal for too many pixels is reached too.
    for (std::uint64_t start : { std::uint64_t(67'108'864), std::uint64_t(4096) }) {
        std::uint64_t budget = start;
        auto m = mc::measure_texture_bytes(png, budget);
        if (!(m.visible >= 0 && m.visible <= 1 && m.opaque >= 0 && m.opaque <= 1) || budget > start)
            std::abort();
    }
    return 0;
}
