// SHA-512 of pack files and where a pack file stands in a folder. Files are hashed as they are read, in
// blocks, so a repeat run that checks a whole pack never holds more than one block of it.
#include "mc/pack.hpp"

#include "mc/safe_write.hpp"

#include <sodium.h>

#include <array>
#include <memory>

namespace mc {

namespace {

constexpr std::size_t read_block = 1 << 20;

}

struct Sha512Stream::State {
    crypto_hash_sha512_state sodium;
};

Sha512Stream::Sha512Stream()
    : m_state(std::make_unique<State>())
{
    crypto_hash_sha512_init(&m_state->sodium);
}

Sha512Stream::~Sha512Stream() = default;

void Sha512Stream::update(std::string_view bytes)
{
    crypto_hash_sha512_update(&m_state->sodium, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
}

std::string Sha512Stream::hex()
{
    std::array<unsigned char, crypto_hash_sha512_BYTES> digest {};
    crypto_hash_sha512_final(&m_state->sodium, digest.data());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string file_sha512(std::string_view bytes)
{
    Sha512Stream hash;
    hash.update(bytes);
    return hash.hex();
}

bool file_matches(os::Path const& path, std::uint64_t size, std::string_view sha512)
{
    auto info = os::file_info(path);
    if (!info || info->kind != os::FileKind::Regular || info->size != size)
        return false;
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return false;
    auto buffer = std::make_unique_for_overwrite<char[]>(read_block);
    Sha512Stream hash;
    std::uint64_t total = 0;
    for (;;) {
        auto n = file->read(std::span<char>(buffer.get(), read_block));
        if (!n)
            return false;
        if (*n == 0)
            break;
        total += *n;
        // A file that grows while it is read is not the file that was measured.
        if (total > size)
            return false;
        hash.update(std::string_view(buffer.get(), *n));
    }
    return total == size && hash.hex() == sha512;
}

bool holds_placed_bytes(os::Path const& path, std::string_view sha512)
{
    auto info = os::file_info(path);
    return info && info->size <= pack_file_size_limit && file_matches(path, info->size, sha512);
}

bool bytes_match_sha512(std::expected<std::string, ReadError> const& read, std::string_view sha512)
{
    return read && file_sha512(*read) == sha512;
}

PackFileState pack_file_state(os::Path const& folder, PackFile const& file)
{
    // A file handed in from anywhere but a checked index must not lead the test out of the folder.
    if (!classify_pack_path(file.path))
        return PackFileState::Missing;
    auto const full = game_path(folder, file.path);
    if (file_matches(full, file.size, file.sha512))
        return PackFileState::Present;
    if (file_matches(append_to_file_name(full, ".disabled"), file.size, file.sha512))
        return PackFileState::Disabled;
    return PackFileState::Missing;
}

}
