#include "os/display.hpp"

namespace os {

// The desktop here keeps no Windows-style text scale; windows take their plain size.
std::optional<std::uint32_t> text_scale_factor()
{
    return std::nullopt;
}

// The refresh rate is only ever asked to cap the game's frame rate on Windows; here nothing reports it
// in the same terms, so callers take their default.
std::optional<std::uint32_t> display_frequency_hz()
{
    return std::nullopt;
}

// The tray here takes a picture file and scales it itself; the small size Windows uses is the one to
// draw for.
int small_icon_size()
{
    return 16;
}

}
