#include "mc/xray_pack.hpp"

#include "mc/files.hpp"
#include "mc/zip_file.hpp"
#include "text/json.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include <zip.h>

namespace mc {

namespace {

bool is_safe_folder_part(std::string_view part)
{
    // A NUL would end the name early once it reaches the system, so it is refused with the rest.
    return !part.empty() && part != "." && part != ".." && part.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos;
}

// True when `path` is `root` or lies below it, compared part by part (so "packs/ab" is not in "packs/a").
bool is_within(os::Path const& root, os::Path const& path)
{
    auto p = path.begin();
    for (auto const& part : root) {
        if (part.empty())
            continue; // a trailing separator
        if (p == path.end() || *p != part)
            return false;
        ++p;
    }
    return true;
}

}

PackBytes read_folder_pack_file(os::Path const& root, std::string_view name, std::uint64_t limit,
    std::uint64_t* bytes_read)
{
    os::Path joined = root;
    std::size_t start = 0;
    for (;;) {
        auto slash = name.find('/', start);
        auto part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!is_safe_folder_part(part))
            return std::nullopt;
        joined /= os::path_from_utf8(part);
        // A pack names its files in exact letter case, as the game reads them on every system.
        if (!os::spelled_as_stored(joined))
            return std::nullopt;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }

    auto const found = os::canonical_path(joined);
    if (!found)
        return std::nullopt;
    auto const& canonical = *found;
    auto info = os::file_info(canonical);
    if (!info)
        return std::nullopt;
    if (!is_within(root, canonical) || info->kind == os::FileKind::Directory)
        return std::nullopt;
    if (info->size > limit)
        return std::string();
    // The read refuses anything but a plain file before opening it, so a pipe never blocks the check.
    auto bytes = read_file_limited(canonical, limit);
    if (!bytes)
        return std::string();
    if (bytes_read)
        *bytes_read += bytes->size();
    return std::move(*bytes);
}

PackBytes FolderPackSource::read(std::string_view name, std::uint64_t limit)
{
    return read_folder_pack_file(m_root, name, limit, &m_bytes_read);
}

PackBytes read_archive_pack_file(::zip* archive, std::string_view name, std::uint64_t limit,
    std::uint64_t* bytes_read)
{
    std::string wanted(name);
    if (wanted.find('\0') != std::string::npos)
        return std::nullopt;
    // The hashed lookup takes the name as the archive reader decoded it; the raw name is then compared
    // byte for byte, so a name stored in another encoding never stands in for the one asked for.
    auto index = zip_name_locate(archive, wanted.c_str(), 0);
    if (index < 0)
        return std::nullopt;
    auto const* raw = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
    if (!raw || std::string_view(raw) != name)
        return std::nullopt;

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return std::string();
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > limit)
        return std::string();
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return std::string();

    auto* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return std::string();
    // The declared size may lie: room is made for at most limit + 1 bytes whatever it says.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, limit) + 1));
    std::size_t filled = 0;
    bool failed = false;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limit)
                break;
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, bytes.size() * 2)));
        }
        auto n = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    zip_fclose(file);
    if (bytes_read)
        *bytes_read += filled;
    if (failed || filled > limit)
        return std::string();
    bytes.resize(filled);
    return bytes;
}

namespace {

std::uint64_t little_endian(unsigned char const* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

bool read_at(os::File& file, std::uint64_t offset, unsigned char* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        auto n = file.read_at(offset + done, std::span<char>(reinterpret_cast<char*>(out) + done, size - done));
        if (!n || *n == 0)
            return false;
        done += *n;
    }
    return true;
}

}

std::optional<std::uint64_t> zip_directory_entry_count(os::File& file, std::uint64_t file_size)
{
    constexpr std::size_t record = 22;     // end of central directory, without its comment
    constexpr std::size_t locator = 20;    // ZIP64 end of central directory locator
    constexpr std::size_t record64 = 56;   // ZIP64 end of central directory, without extensions
    constexpr std::size_t max_tail = record + 65535;
    if (file_size < record)
        return std::nullopt;
    std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, max_tail));
    std::uint64_t tail_start = file_size - tail_size;
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(file, tail_start, tail.data(), tail_size))
        return std::nullopt;

    // Every candidate record counts, because the archive reader may settle on any of them.
    std::optional<std::uint64_t> most;
    for (std::size_t pos = tail_size - record + 1; pos-- > 0;) {
        if (little_endian(&tail[pos], 4) != 0x06054b50)
            continue;
        std::uint64_t count = std::max(little_endian(&tail[pos + 8], 2), little_endian(&tail[pos + 10], 2));
        std::uint64_t at = tail_start + pos;
        if (at >= locator) {
            std::array<unsigned char, locator> loc;
            if (read_at(file, at - locator, loc.data(), loc.size()) && little_endian(loc.data(), 4) == 0x07064b50) {
                std::uint64_t offset = little_endian(&loc[8], 8);
                std::array<unsigned char, record64> big;
                if (file_size >= record64 && offset <= file_size - record64
                    && read_at(file, offset, big.data(), big.size())
                    && little_endian(big.data(), 4) == 0x06064b50)
                    count = std::max({ count, little_endian(&big[24], 8), little_endian(&big[32], 8) });
            }
        }
        most = std::max(most.value_or(0), count);
    }
    return most;
}

std::unique_ptr<ArchivePackSource> ArchivePackSource::open(os::Path const& path)
{
    // A pipe at the name is opened without waiting, and then refused as no plain file.
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return nullptr;
    // The checks look at the file that was opened, not at whatever the name leads to later.
    auto info = file->info();
    if (!info || info->kind != os::FileKind::Regular || info->size > zip_pack_limit)
        return nullptr;
    auto entries = zip_directory_entry_count(*file, info->size);
    if (!entries || *entries > zip_pack_entry_limit)
        return nullptr;
    auto* archive = open_zip_over_file(std::move(*file), info->size);
    if (!archive)
        return nullptr;
    if (zip_get_num_entries(archive, 0) > static_cast<zip_int64_t>(zip_pack_entry_limit)) {
        zip_discard(archive);
        return nullptr;
    }
    return std::unique_ptr<ArchivePackSource>(new ArchivePackSource(archive));
}

ArchivePackSource::~ArchivePackSource() { zip_discard(m_archive); }

PackBytes ArchivePackSource::read(std::string_view name, std::uint64_t limit)
{
    return read_archive_pack_file(m_archive, name, limit, &m_bytes_read);
}

bool charge_budget(std::uint64_t& budget, std::uint64_t amount)
{
    if (budget < amount) {
        budget = 0;
        return false;
    }
    budget -= amount;
    return true;
}

void spend_budget(std::uint64_t& budget, std::uint64_t amount) { budget -= std::min(budget, amount); }

PackBytes read_pack_file(PackReader& reader, std::string_view name, PackFileKind kind)
{
    if (!charge_budget(reader.budgets.lookups, reader.prefixes.size()))
        return std::string();
    auto& byte_budget = kind == PackFileKind::Json ? reader.budgets.json_bytes : reader.budgets.image_bytes;
    auto cap = kind == PackFileKind::Json ? pack_json_file_limit : pack_image_file_limit;
    auto limit = std::min(cap, byte_budget);
    for (auto const& prefix : reader.prefixes) {
        auto before = reader.source->bytes_read();
        auto bytes = reader.source->read(prefix + std::string(name), limit);
        if (!bytes)
            continue;
        // An entry refused only after it was read (one larger than its archive declared, or damaged) is
        // charged what it cost, so that no pack can make the inspection inflate more than its budgets.
        spend_budget(byte_budget, std::max<std::uint64_t>(bytes->size(), reader.source->bytes_read() - before));
        return bytes;
    }
    return std::nullopt;
}

std::vector<std::string> overlay_prefixes(nlohmann::json const& meta)
{
    std::vector<std::string> prefixes { "" };
    if (!meta.is_object())
        return prefixes;
    auto overlays = meta.find("overlays");
    if (overlays == meta.end() || !overlays->is_object())
        return prefixes;
    auto entries = overlays->find("entries");
    if (entries == overlays->end() || !entries->is_array())
        return prefixes;
    auto valid_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    };
    std::size_t seen = 0;
    for (auto const& entry : *entries) {
        if (seen++ == pack_overlay_limit)
            break;
        if (!entry.is_object())
            continue;
        auto directory = entry.find("directory");
        if (directory == entry.end() || !directory->is_string())
            continue;
        auto const& dir = directory->get_ref<std::string const&>();
        if (dir.empty() || dir == "." || dir.find("..") != std::string::npos || !std::all_of(dir.begin(), dir.end(), valid_char))
            continue;
        prefixes.insert(prefixes.begin(), dir + "/");
    }
    return prefixes;
}

std::optional<nlohmann::json> parse_pack_json(std::string_view bytes)
{
    auto text = text::utf8_lossy(bytes);
    std::string_view rest = text::without_byte_order_marks(text);
    if (auto value = text::parse_json(rest))
        return std::move(*value);
    std::string flattened(rest);
    std::replace_if(flattened.begin(), flattened.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    if (auto value = text::parse_json(flattened))
        return std::move(*value);
    return std::nullopt;
}

}
