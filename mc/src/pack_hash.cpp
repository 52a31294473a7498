// SHA-512 of pack files and where a pack file stands in a folder. Files are hashed as they are read, in
// blocks, so a repeat run that checks a whole pack never holds more than one block of it.
#include "mc/pack.hpp"

#include "mc/safe_write.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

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

namespace {

// The SHA-512 of the rest of an open file that holds exactly `size` bytes; nothing when it holds any
// other number or cannot be read.
std::optional<std::string> sha512_of_open(os::File& file, std::uint64_t size)
{
    auto buffer = std::make_unique_for_overwrite<char[]>(read_block);
    Sha512Stream hash;
    std::uint64_t total = 0;
    for (;;) {
        auto n = file.read(std::span<char>(buffer.get(), read_block));
        if (!n)
            return std::nullopt;
        if (*n == 0)
            break;
        total += *n;
        // A file that grows while it is read is not the file that was measured.
        if (total > size)
            return std::nullopt;
        hash.update(std::string_view(buffer.get(), *n));
    }
    if (total != size)
        return std::nullopt;
    return hash.hex();
}

bool is_file_of_size(std::expected<os::FileInfo, os::Error> const& info, std::uint64_t size)
{
    return info && info->kind == os::FileKind::Regular && info->size == size;
}

bool same_file_unchanged(os::FileInfo const& a, os::FileInfo const& b)
{
    return a.kind == b.kind && a.size == b.size && a.modified == b.modified && a.id == b.id;
}

// Longer than the coarsest time step of a file system the game's folders may be on (two seconds).
constexpr auto settle_time = std::chrono::seconds(3);

}

bool file_matches(os::Path const& path, std::uint64_t size, std::string_view sha512)
{
    if (!is_file_of_size(os::file_info(path), size))
        return false;
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return false;
    auto hex = sha512_of_open(*file, size);
    return hex && *hex == sha512;
}

struct PackHashMemo::State {
    struct Entry {
        os::FileInfo info;
        std::string sha512;
    };
    mutable std::mutex lock;
    std::map<os::Path, Entry> entries;
    std::uint64_t files_read = 0;
};

PackHashMemo::PackHashMemo()
    : m_state(std::make_unique<State>())
{
}

PackHashMemo::~PackHashMemo() = default;

std::uint64_t PackHashMemo::files_read() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->files_read;
}

bool PackHashMemo::file_matches(os::Path const& path, std::uint64_t size, std::string_view sha512)
{
    auto const named = os::file_info(path);
    {
        std::lock_guard hold(m_state->lock);
        auto found = m_state->entries.find(path);
        if (found != m_state->entries.end()) {
            if (named && same_file_unchanged(found->second.info, *named))
                return found->second.info.size == size && found->second.sha512 == sha512;
            m_state->entries.erase(found);
        }
    }
    if (!is_file_of_size(named, size))
        return false;
    auto const began = std::chrono::system_clock::now();
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return false;
    // What is remembered is the file that was read, whatever the name leads to by now.
    auto const before = file->info();
    if (!is_file_of_size(before, size))
        return false;
    auto hex = sha512_of_open(*file, size);
    if (!hex)
        return false;
    auto const after = file->info();
    std::lock_guard hold(m_state->lock);
    ++m_state->files_read;
    if (after && same_file_unchanged(*before, *after) && before->modified + settle_time < began)
        m_state->entries.insert_or_assign(path, State::Entry { *before, *hex });
    return *hex == sha512;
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

namespace {

template <typename Matches> PackFileState pack_file_state_by(os::Path const& folder, PackFile const& file, Matches matches)
{
    // A file handed in from anywhere but a checked index must not lead the test out of the folder.
    if (!classify_pack_path(file.path))
        return PackFileState::Missing;
    auto const full = game_path(folder, file.path);
    if (matches(full, file.size, file.sha512))
        return PackFileState::Present;
    if (matches(append_to_file_name(full, ".disabled"), file.size, file.sha512))
        return PackFileState::Disabled;
    return PackFileState::Missing;
}

}

PackFileState pack_file_state(os::Path const& folder, PackFile const& file)
{
    return pack_file_state_by(folder, file, [](os::Path const& path, std::uint64_t size, std::string_view sha512) {
        return file_matches(path, size, sha512);
    });
}

PackFileState pack_file_state(os::Path const& folder, PackFile const& file, PackHashMemo& memo)
{
    return pack_file_state_by(folder, file, [&memo](os::Path const& path, std::uint64_t size, std::string_view sha512) {
        return memo.file_matches(path, size, sha512);
    });
}

}
