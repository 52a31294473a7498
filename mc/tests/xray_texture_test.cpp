/*
 * Builds small PNGs in memory and checks what mc::measure_texture_bytes answers for them and how
 * much of the caller's byte budget it uses. The budget is passed in and lowered in place, so the
 * tests compare it before and after a call. A measured image gives the same mean alpha, from 0 to
 * 1, in both visible and opaque. An image that cannot be measured gives visible 0 and opaque 1
 * instead.
 */
#include "mc/xray_texture.hpp"

#include "pack_fixtures.hpp"

#include <gtest/gtest.h>

using pack_fixtures::encode_png;
using pack_fixtures::PngSpec;

namespace {

constexpr std::uint64_t plenty = 1u << 26;

// Makes a 4 by 2 image with a top row of level 0 and a bottom row of level 1. Pass a depth of 8 or
// 16 only: PNG packs several pixels into a byte below 8, while this writes one byte for each.
std::string grey_png(std::uint8_t bit_depth, std::optional<std::uint16_t> transparent_grey)
{
    PngSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spec.bit_depth = bit_depth;
    // Half the pixels take grey level 0, the other half level 1 (stored big-endian for 16 bits).
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x) {
            std::uint16_t v = row == 0 ? 0 : 1;
            if (bit_depth == 16)
                spec.pixels += std::string { static_cast<char>(v >> 8), static_cast<char>(v & 0xFF) };
            else
                spec.pixels += static_cast<char>(v);
        }
    // Whichever of the two levels is named, one row of four turns clear, so the mean is 4 / 8 =
    // 0.5. Without a level the PNG carries no alpha at all.
    if (transparent_grey) {
        spng_trns trns {};
        trns.gray = *transparent_grey;
        spec.trns = trns;
    }
    return encode_png(spec);
}

std::string palette_png()
{
    PngSpec spec;
    spec.width = 4;
    spec.height = 1;
    spec.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte {};
    plte.n_entries = 2;
    plte.entries[0] = { 255, 0, 0, 0 };
    plte.entries[1] = { 0, 255, 0, 0 };
    spec.plte = plte;
    spng_trns trns {};
    trns.n_type3_entries = 1;
    trns.type3_alpha[0] = 51; // entry 1 has no alpha of its own: opaque
    spec.trns = trns;
    // One pixel uses entry 0 and three use entry 1, so the mean alpha is (51 + 765) / 1020 = 0.8.
    spec.pixels = std::string { 0, 1, 1, 1 };
    return encode_png(spec);
}

std::string rgba16_png()
{
    PngSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bit_depth = 16;
    // One fully opaque and one fully clear pixel, 16 bits per sample.
    spec.pixels = std::string("\x10\x00\x20\x00\x30\x00\xff\xff", 8) + std::string("\x10\x00\x20\x00\x30\x00\x00\x00", 8);
    return encode_png(spec);
}

std::string interlaced_png()
{
    PngSpec spec;
    spec.width = 9;
    spec.height = 7;
    spec.interlaced = true;
    // Every third pixel is clear: 21 of the 63, which leaves 42 opaque.
    for (int i = 0; i < 63; ++i)
        spec.pixels += std::string { 1, 2, 3, static_cast<char>(i % 3 == 0 ? 0 : 255) };
    return encode_png(spec);
}

}

TEST(TextureMeasure, MeanAlphaOfTheDecodedImage)
{
    struct Case {
        char const* what;
        std::string png;
        double expected;
        // Grey with a clear level costs two bytes a pixel and the other kinds four. The 4 by 2
        // grey image therefore costs 16 at either bit depth.
        std::uint64_t charged; // bytes of 8-bit samples with alpha
    };
    std::vector<Case> cases {
        { "fully clear", pack_fixtures::rgba_png(16, 16, 0), 0.0, 16 * 16 * 4 },
        { "fully opaque RGBA", pack_fixtures::rgba_png(16, 16, 255), 1.0, 16 * 16 * 4 },
        { "half the pixels clear", pack_fixtures::mixed_png(8, 8, 32), 0.5, 8 * 8 * 4 },
        { "alpha 51 everywhere", pack_fixtures::rgba_png(3, 5, 51), 0.2, 3 * 5 * 4 },
        { "grey with a transparent level", grey_png(8, 1), 0.5, 4 * 2 * 2 },
        { "16-bit grey with a transparent level", grey_png(16, 0), 0.5, 4 * 2 * 2 },
        { "palette with transparency", palette_png(), (51.0 + 3 * 255.0) / (4 * 255.0), 4 * 1 * 4 },
        { "16-bit RGBA", rgba16_png(), 0.5, 2 * 1 * 4 },
        { "interlaced", interlaced_png(), 42.0 / 63, 9 * 7 * 4 },
    };
    for (auto const& c : cases) {
        // A fresh budget for each case keeps the difference below equal to that image's cost
        // alone.
        std::uint64_t budget = plenty;
        auto m = mc::measure_texture_bytes(c.png, budget);
        EXPECT_NEAR(m.visible, c.expected, 1e-9) << c.what;
        EXPECT_NEAR(m.opaque, c.expected, 1e-9) << c.what;
        EXPECT_EQ(plenty - budget, c.charged) << c.what;
    }
}

TEST(TextureMeasure, ImagesWithoutAlphaAreOpaqueFromTheHeaderAlone)
{
    // One budget serves all three images, so the check after the loop shows that none of them
    // spent anything.
    std::uint64_t budget = plenty;
    for (auto const& png : { pack_fixtures::rgb_png(32, 32), grey_png(8, std::nullopt), grey_png(16, std::nullopt) }) {
        auto m = mc::measure_texture_bytes(png, budget);
        EXPECT_EQ(m.visible, 1.0);
        EXPECT_EQ(m.opaque, 1.0);
    }
    EXPECT_EQ(budget, plenty);
}

TEST(TextureMeasure, WhatCannotBeJudgedIsCautious)
{
    auto good = pack_fixtures::rgba_png(4, 4, 0);
    auto bad_crc = good;
    bad_crc[40] ^= 0x55; // inside the image data
    struct Case {
        char const* what;
        std::string png;
    };
    for (auto const& c : std::vector<Case> {
             { "empty", "" },
             { "not a PNG", "GIF89a........" },
             { "signature only", good.substr(0, 8) },
             { "cut inside the image data", good.substr(0, good.size() - 20) },
             { "damaged image data", bad_crc },
         }) {
        std::uint64_t budget = plenty;
        auto m = mc::measure_texture_bytes(c.png, budget);
        EXPECT_EQ(m.visible, 0.0) << c.what;
        EXPECT_EQ(m.opaque, 1.0) << c.what;
    }
}

TEST(TextureMeasure, AHugeHeaderIsRefusedBeforeAnyPixelIsDecoded)
{
    auto png = pack_fixtures::png_claiming(100000, 100000);
    // The claimed size is 10,000,000,000 pixels, far over this budget even at one byte each.
    std::uint64_t budget = 67'108'864;
    auto m = mc::measure_texture_bytes(png, budget);
    EXPECT_EQ(m.visible, 0.0);
    EXPECT_EQ(m.opaque, 1.0);
    EXPECT_EQ(budget, 67'108'864u); // the budget is not spent on a refused image
}

TEST(TextureMeasure, DecodingSpendsTheBudgetEvenWhenItFails)
{
    auto png = pack_fixtures::rgba_png(8, 8, 0);
    // Exactly the 256 bytes the image costs: a cost equal to the budget is still accepted and
    // leaves 0.
    std::uint64_t budget = 8 * 8 * 4;
    EXPECT_EQ(mc::measure_texture_bytes(png, budget).opaque, 0.0);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(mc::measure_texture_bytes(png, budget).opaque, 1.0); // nothing left: cautious

    // A PNG's closing chunk takes 12 bytes, so cutting 16 also reaches into the chunk before it.
    auto cut = png.substr(0, png.size() - 16);
    budget = 1000;
    EXPECT_EQ(mc::measure_texture_bytes(cut, budget).visible, 0.0);
    // The full 256 bytes are charged although the data ends early, leaving 744.
    EXPECT_EQ(budget, 1000u - 8 * 8 * 4);
}
