#pragma once
// Compresses a file's bytes as the build does for the asset table, for tables the tests make themselves.
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

inline std::string brotli_compress(std::string_view bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

}
