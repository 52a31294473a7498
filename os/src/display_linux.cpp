#include "os/display.hpp"

namespace os {

// The desktop here keeps no Windows-style text scale; windows take their plain size.
std::optional<std::uint32_t> text_scale_factor()
{
    return std::nullopt;
}

}
