#pragma once
// Facts of the user's display settings.
#include <cstdint>
#include <optional>

namespace os {

// The text scale in percent as the user set it (the TextScaleFactor accessibility value); nothing when
// the system keeps none or it cannot be read.
std::optional<std::uint32_t> text_scale_factor();

// The refresh rate of the primary display's current mode in hertz, as the system reports it (0 and 1
// stand for the hardware's default rate); nothing when the system does not say.
std::optional<std::uint32_t> display_frequency_hz();

}
