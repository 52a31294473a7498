#pragma once
// Resource packs made in the tests: PNG images through libspng's encoder and ZIP archives through libzip.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/files.hpp"

#include <spng.h>
#include <zip.h>

namespace pack_fixtures {

struct PngSpec {
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    std::uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    std::uint8_t bit_depth = 8;
    bool interlaced = false;
    std::string pixels;               // rows as the PNG stores them, without filter bytes
    std::optional<spng_trns> trns;
    std::optional<spng_plte> plte;
};

inline std::string encode_png(PngSpec const& spec)
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr { spec.width, spec.height, spec.bit_depth, spec.color_type, 0, 0,
        static_cast<std::uint8_t>(spec.interlaced ? 1 : 0) };
    spng_set_ihdr(ctx, &ihdr);
    if (spec.plte) {
        auto plte = *spec.plte;
        spng_set_plte(ctx, &plte);
    }
    if (spec.trns) {
        auto trns = *spec.trns;
        spng_set_trns(ctx, &trns);
    }
    int rc = spng_encode_image(ctx, spec.pixels.data(), spec.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t len = 0;
    int err = 0;
    void* buf = rc == 0 ? spng_get_png_buffer(ctx, &len, &err) : nullptr;
    spng_ctx_free(ctx);
    if (!buf)
        throw std::runtime_error("png encoding failed: " + std::string(spng_strerror(rc ? rc : err)));
    std::string out(static_cast<char*>(buf), len);
    std::free(buf);
    return out;
}

// A grey RGBA image whose every pixel has the given alpha.
inline std::string rgba_png(std::uint32_t width, std::uint32_t height, std::uint8_t alpha)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (std::uint64_t i = 0; i < std::uint64_t(width) * height; ++i)
        spec.pixels += std::string { '\x80', '\x80', '\x80', static_cast<char>(alpha) };
    return encode_png(spec);
}

// An RGBA image whose first `transparent` pixels are clear and the rest opaque.
inline std::string mixed_png(std::uint32_t width, std::uint32_t height, std::uint64_t transparent)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (std::uint64_t i = 0; i < std::uint64_t(width) * height; ++i)
        spec.pixels += std::string { '\x10', '\x20', '\x30', static_cast<char>(i < transparent ? 0 : 255) };
    return encode_png(spec);
}

inline std::string rgb_png(std::uint32_t width, std::uint32_t height)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spec.pixels.assign(std::size_t(width) * height * 3, '\x40');
    return encode_png(spec);
}

inline std::uint32_t crc32(std::string_view bytes)
{
    static auto const table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline void put_be32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A real small PNG whose header then claims another size (with a correct checksum), as a hostile
// file would.
inline std::string png_claiming(std::uint32_t width, std::uint32_t height)
{
    auto png = rgba_png(1, 1, 0);
    // Signature (8), then the IHDR chunk: length (4), type (4), width (4), height (4), ... , CRC.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    put_be32(png, 29, crc32(std::string_view(png).substr(12, 17)));
    return png;
}

inline std::uint32_t le32(std::string const& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

inline void put_le(std::string& s, std::size_t at, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// The archive with ZIP64 end records inserted that claim `count` entries, as a hostile file might.
inline std::string claim_entries(std::string const& zip, std::uint64_t count)
{
    auto eocd = zip.rfind(std::string("PK\x05\x06", 4));
    std::string zip64(56, '\0');
    put_le(zip64, 0, 0x06064b50, 4);
    put_le(zip64, 4, 44, 8);
    put_le(zip64, 24, count, 8);
    put_le(zip64, 32, count, 8);
    put_le(zip64, 40, le32(zip, eocd + 12), 8);
    put_le(zip64, 48, le32(zip, eocd + 16), 8);
    std::string locator(20, '\0');
    put_le(locator, 0, 0x07064b50, 4);
    put_le(locator, 8, eocd, 8);
    put_le(locator, 16, 1, 4);
    std::string record = zip.substr(eocd);
    put_le(record, 8, 0xFFFF, 2);
    put_le(record, 10, 0xFFFF, 2);
    return zip.substr(0, eocd) + zip64 + locator + record;
}

// The PNG with a private ancillary chunk of `size` zero bytes after its header: a file that is large
// on disk but cheap to make and to store compressed.
inline std::string padded_png(std::string const& png, std::size_t size)
{
    std::string chunk(12 + size, '\0');
    put_be32(chunk, 0, static_cast<std::uint32_t>(size));
    chunk.replace(4, 4, "prVt");
    put_be32(chunk, 8 + size, crc32(std::string_view(chunk).substr(4, 4 + size)));
    return png.substr(0, 33) + chunk + png.substr(33);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

inline zip_t* open_new_zip(std::filesystem::path const& path)
{
    int error = 0;
    // libzip takes UTF-8 names on every system.
    auto* za = zip_open(os::path_to_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        throw std::runtime_error("zip_open failed");
    return za;
}

// With `lasting`, the bytes must stay alive until the archive is closed (libzip reads them then);
// otherwise libzip gets a copy of its own to free. An empty entry gets no buffer at all: libzip keeps no
// fragment for zero bytes, so it would never free one.
inline zip_int64_t add_entry(zip_t* za, std::string const& name, std::string const& bytes, bool lasting = false)
{
    zip_source_t* src;
    if (bytes.empty()) {
        src = zip_source_buffer(za, nullptr, 0, 0);
    } else if (lasting) {
        src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    } else {
        void* copy = std::malloc(bytes.size());
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(copy));
        src = zip_source_buffer(za, copy, bytes.size(), 1);
    }
    auto index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        throw std::runtime_error("zip_file_add failed: " + name);
    }
    // Large fixtures are mostly zeros, which the fastest level packs just as well.
    if (bytes.size() > (1u << 20))
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    return index;
}

inline void close_zip(zip_t* za)
{
    if (zip_close(za) != 0) {
        std::string why = zip_strerror(za);
        zip_discard(za);
        throw std::runtime_error("zip_close failed: " + why);
    }
}

inline void write_zip(std::filesystem::path const& path, Entries const& entries)
{
    auto* za = open_new_zip(path);
    for (auto const& [name, bytes] : entries)
        add_entry(za, name, bytes, true);
    close_zip(za);
}

// A source of `size` zero bytes made while libzip compresses them, so a huge entry never sits in memory.
struct ZeroStream {
    std::uint64_t size;
    std::uint64_t offset = 0;
};

inline zip_int64_t zero_stream_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* z = static_cast<ZeroStream*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        z->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        auto n = std::min<std::uint64_t>(len, z->size - z->offset);
        std::fill_n(static_cast<char*>(data), n, '\0');
        z->offset += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid |= ZIP_STAT_SIZE;
        st->size = z->size;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

inline zip_int64_t add_zero_entry(zip_t* za, std::string const& name, ZeroStream& stream)
{
    auto* src = zip_source_function(za, zero_stream_callback, &stream);
    auto index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        throw std::runtime_error("zip_file_add failed: " + name);
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    return index;
}

}

namespace pack_fixtures {

// A model of one full cube whose six faces show `texture`, hidden against neighbours when `culled`.
inline std::string cube_model(std::string const& texture, bool culled)
{
    std::string faces;
    for (auto d : { "down", "up", "north", "south", "west", "east" }) {
        if (!faces.empty())
            faces += ",";
        faces += std::string("\"") + d + "\":{\"texture\":\"" + texture + "\"" + (culled ? ",\"cullface\":\"" + std::string(d) + "\"" : "") + "}";
    }
    return R"({"elements":[{"from":[0,0,0],"to":[16,16,16],"faces":{)" + faces + "}}]}";
}

inline std::string pack_meta(std::string const& description = "\"A pack\"", std::string const& extra = "")
{
    return R"({"pack":{"pack_format":15,"description":)" + description + "}" + extra + "}";
}

}

#include "mc/xray_pack.hpp"
#include "testing/temp_dir.hpp"

namespace pack_fixtures {

// A pack folder in a fresh temporary folder, read through the real folder source.
class FolderPack {
public:
    void add(std::string const& name, std::string const& bytes) { testing_support::write_bytes(m_dir / name, bytes); }
    std::filesystem::path root() const { return m_dir.path(); }

    mc::PackReader reader(mc::PackBudgets budgets = {}, std::vector<std::string> prefixes = { "" }) const
    {
        mc::PackReader reader;
        reader.prefixes = std::move(prefixes);
        reader.source = std::make_unique<mc::FolderPackSource>(std::filesystem::canonical(m_dir.path()));
        reader.budgets = budgets;
        return reader;
    }

private:
    testing_support::TempDir m_dir;
};

}
