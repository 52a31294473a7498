// The strict check of the Fabric loader's version file on any bytes: no crash, and a file it accepts is
// written as text that passes the check again unchanged.
#include "mc/fabric.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    auto checked = mc::check_loader_profile(bytes, "1.21.1", "0.16.5");
    if (!checked)
        return 0;
    auto again = mc::check_loader_profile(checked->text, "1.21.1", "0.16.5");
    if (!again || again->text != checked->text || again->id != "fabric-loader-0.16.5-1.21.1")
        std::abort();
    return 0;
}
