#pragma once
// How much of a block texture is drawn, judged from the PNG's mean alpha. The header is read and checked
// against the pixel budget before a single pixel is decoded.
#include "mc/xray_model.hpp"

#include <cstdint>
#include <string_view>

namespace mc {

// The measure of a PNG file's bytes. An image without an alpha channel or transparency chunk is opaque
// without decoding. Where the image cannot be judged (unreadable header, too many pixels for the
// budget, damaged data) the measure is the cautious one: visible 0, opaque 1. Decoding spends the
// image's size as 8-bit samples with alpha from `decoded_budget`, whether or not it succeeds.
TextureMeasure measure_texture_bytes(std::string_view png, std::uint64_t& decoded_budget);

}
