#pragma once
// Reading the files of one resource pack, kept as a folder or as a .zip, within fixed limits. Every read
// has a size cap and every pack a budget of bytes and lookups, so that no pack, however it is built,
// makes the inspection read without end. A refused read is an empty file, never an error to report.
#include "mc/xray_model.hpp"
#include "os/files.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

struct zip; // libzip's archive

namespace mc {

inline constexpr std::uint64_t zip_pack_limit = 536'870'912;      // a .zip pack larger than this is not opened
inline constexpr std::uint64_t zip_pack_entry_limit = 500'000;    // nor one whose directory lists more entries
inline constexpr std::uint64_t pack_meta_limit = 1'048'576;       // "pack.mcmeta"
inline constexpr std::uint64_t pack_json_file_limit = 1'048'576;  // any other JSON file
inline constexpr std::uint64_t pack_image_file_limit = 16'777'216;
inline constexpr std::size_t pack_overlay_limit = 32;             // overlay entries looked at
inline constexpr std::size_t pack_model_cache_limit = 2048;
inline constexpr std::size_t pack_texture_cache_limit = 512;

// A file of a pack: nothing when it is not there; empty bytes when it is there but cannot be used
// (too big, unreadable, refused).
using PackBytes = std::optional<std::string>;

class PackSource {
public:
    virtual ~PackSource() = default;
    // `name` is relative to the pack root with "/" separators. At most limit + 1 bytes are ever read.
    virtual PackBytes read(std::string_view name, std::uint64_t limit) = 0;
    // Bytes taken from the disk or the decompressor so far, over-limit reads included.
    std::uint64_t bytes_read() const { return m_bytes_read; }

protected:
    std::uint64_t m_bytes_read = 0;
};

// A pack folder; `root` must be the folder's canonical path. Nothing outside it is ever read: names with
// empty, "." or ".." parts or parts holding "\" or ":" are refused, and a link counts only when the
// canonical path it leads to lies inside the root.
PackBytes read_folder_pack_file(os::Path const& root, std::string_view name, std::uint64_t limit,
    std::uint64_t* bytes_read = nullptr);

class FolderPackSource final : public PackSource {
public:
    explicit FolderPackSource(os::Path canonical_root)
        : m_root(std::move(canonical_root))
    {
    }
    PackBytes read(std::string_view name, std::uint64_t limit) override;

private:
    os::Path m_root;
};

// An entry looked up by exactly the given name. Encrypted entries, entries that declare more than the
// limit and entries whose data is damaged give empty bytes.
PackBytes read_archive_pack_file(::zip* archive, std::string_view name, std::uint64_t limit,
    std::uint64_t* bytes_read = nullptr);

class ArchivePackSource final : public PackSource {
public:
    // Nothing when the file is not a plain file of at most 512 MiB, its directory lists more than
    // 500,000 entries, or it is not a ZIP archive.
    static std::unique_ptr<ArchivePackSource> open(os::Path const& path);
    ~ArchivePackSource() override;
    ArchivePackSource(ArchivePackSource const&) = delete;
    ArchivePackSource& operator=(ArchivePackSource const&) = delete;

    PackBytes read(std::string_view name, std::uint64_t limit) override;

private:
    explicit ArchivePackSource(::zip* archive)
        : m_archive(archive)
    {
    }
    ::zip* m_archive;
};

// The most entries that any end-of-directory record at the end of the file claims (the ZIP64 record
// included), read before the archive reader builds its table; nothing when the file has no such record.
std::optional<std::uint64_t> zip_directory_entry_count(os::File& file, std::uint64_t file_size);

struct PackBudgets {
    std::uint64_t json_bytes = 8'388'608;
    std::uint64_t image_bytes = 67'108'864;
    std::uint64_t decoded_bytes = 67'108'864; // spent by the texture measure
    std::uint64_t lookups = 250'000;
};

// Lowers a budget by `amount`; when the budget is smaller it becomes zero and the answer is false.
bool charge_budget(std::uint64_t& budget, std::uint64_t amount);
// Lowers a budget by `amount`, stopping at zero.
void spend_budget(std::uint64_t& budget, std::uint64_t amount);

// Everything the inspection of one pack keeps: made for the pack and dropped with it.
struct PackReader {
    std::vector<std::string> prefixes; // overlay folders, last listed first, then "" (the pack root)
    std::unique_ptr<PackSource> source;
    std::unordered_map<std::string, std::optional<BlockModel>> models; // by "namespace:path"; none = unusable
    std::unordered_map<std::string, TextureMeasure> textures;          // by file path
    PackBudgets budgets;
};

enum class PackFileKind { Json, Image };

// The file from the first overlay (or the root) that has it, charged to the pack's budgets.
PackBytes read_pack_file(PackReader& reader, std::string_view name, PackFileKind kind);

// The lookup prefixes from a parsed "pack.mcmeta".
std::vector<std::string> overlay_prefixes(nlohmann::json const& meta);

// Lenient JSON reading of a pack's files: invalid UTF-8 replaced, leading byte order marks dropped, and
// raw tabs and line breaks inside strings tolerated.
std::optional<nlohmann::json> parse_pack_json(std::string_view bytes);

}
