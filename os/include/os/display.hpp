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

// The side in pixels at which the system shows small icons (the tray's) on the primary monitor, at that
// monitor's DPI where the system can tell it; always positive, 16 when the system gives nothing usable.
int small_icon_size();

}
