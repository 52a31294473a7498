#include "mc/xray_texture.hpp"

#include "mc/xray_pack.hpp"

#include <array>
#include <memory>
#include <vector>

#include <spng.h>

namespace mc {

namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Adam7: the first column and the column step of each pass.
constexpr std::array<std::uint32_t, 7> pass_start_x { 0, 4, 0, 2, 0, 1, 0 };
constexpr std::array<std::uint32_t, 7> pass_step_x { 8, 8, 4, 4, 2, 2, 1 };

}

TextureMeasure measure_texture_bytes(std::string_view png, std::uint64_t& decoded_budget)
{
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
    if (!ctx || png.empty())
        return cautious_measure;
    // The file is already capped at its size limit; ancillary chunks may not hold more than the file.
    spng_set_chunk_limits(ctx.get(), pack_image_file_limit, pack_image_file_limit);
    if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0)
        return cautious_measure;

    spng_ihdr ihdr {};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0)
        return cautious_measure;
    bool has_alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (!has_alpha) {
        spng_trns trns {};
        int found = spng_get_trns(ctx.get(), &trns);
        if (found == SPNG_ECHUNKAVAIL)
            return opaque_measure;
        if (found != 0)
            return cautious_measure;
    }

    // What the image takes as 8-bit samples with alpha: grey and alpha for grey images, else RGBA.
    bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    std::uint64_t pixels = static_cast<std::uint64_t>(ihdr.width) * ihdr.height; // both below 2^31
    std::uint64_t size = pixels * (grey ? 2 : 4);
    if (pixels == 0 || size > decoded_budget)
        return cautious_measure;
    spend_budget(decoded_budget, size);

    // Rows are decoded one at a time into RGBA, so memory stays at one row whatever the image's size.
    if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
        return cautious_measure;
    std::vector<unsigned char> row(static_cast<std::size_t>(ihdr.width) * 4);
    std::uint64_t alpha_sum = 0;
    for (;;) {
        spng_row_info info {};
        if (spng_get_row_info(ctx.get(), &info) != 0)
            return cautious_measure;
        int result = spng_decode_row(ctx.get(), row.data(), row.size());
        if (result != 0 && result != SPNG_EOI)
            return cautious_measure;
        // An interlaced image gives each row once per pass, with only that pass's columns written.
        std::uint32_t first = 0, step = 1;
        if (ihdr.interlace_method != 0 && info.pass >= 0 && info.pass < 7) {
            first = pass_start_x[static_cast<std::size_t>(info.pass)];
            step = pass_step_x[static_cast<std::size_t>(info.pass)];
        }
        for (std::uint32_t x = first; x < ihdr.width; x += step)
            alpha_sum += row[static_cast<std::size_t>(x) * 4 + 3];
        if (result == SPNG_EOI)
            break;
    }
    double a = static_cast<double>(alpha_sum) / (static_cast<double>(pixels) * 255.0);
    return { a, a };
}

}
