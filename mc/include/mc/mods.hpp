#pragma once
// What the mods of a folder are: each mod jar's metadata file, and the Fabric metadata of the jars nested
// inside it. A jar is read with the file open, never loaded whole; only "fabric.mod.json" and nested
// jars are held in memory, each within its own size limit, and all the nested jars of one mod jar share
// one budget, so a jar built to make the reader work forever is passed over in the end.
// Nothing here fails towards the caller: an unreadable jar is a mod whose metadata is `Broken`.
#include "text/json.hpp"
#include "os/files.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace mc {

inline constexpr std::uint64_t mod_json_limit = 1'048'576;
inline constexpr std::uint64_t nested_jar_limit = 50'331'648;
// Levels of nested jars read below the mod's own jar.
inline constexpr int nested_jar_levels = 3;
// What reading the nested jars of one mod jar may cost at most, at every level together.
inline constexpr std::size_t nested_jar_count_budget = 256;
inline constexpr std::uint64_t nested_jar_bytes_budget = 536'870'912;

// A requirement on another mod: its id (the key as written) and the version requirement texts.
struct ModDependency {
    std::string id;
    std::vector<std::string> versions;

    bool operator==(ModDependency const&) const = default;
};

// The fields of a "fabric.mod.json". Texts are trimmed of white space, lists keep the file's order,
// dependency lists are in ascending byte order of the ids.
struct FabricMeta {
    std::string id;
    std::string name;
    std::string version;
    std::vector<std::string> provides;
    std::string environment = "*";
    std::vector<ModDependency> depends;
    std::vector<ModDependency> breaks;
    std::vector<ModDependency> conflicts;

    bool operator==(FabricMeta const&) const = default;
};

struct ModMeta {
    enum class Kind {
        Fabric,     // "fabric.mod.json" was read; `fabric` holds its fields
        Quilt,      // "quilt.mod.json"
        NeoForge,   // "META-INF/neoforge.mods.toml"
        Forge,      // "META-INF/mods.toml" or "mcmod.info"
        NoMetadata, // none of these
        Broken,     // not a ZIP archive, or a "fabric.mod.json" that is not JSON even read leniently
    };
    Kind kind = Kind::NoMetadata;
    FabricMeta fabric;
};

// One mod file of a mods folder.
struct ModInfo {
    std::string file_name; // as listed, characters a text cannot hold as U+FFFD, case kept
    os::Path path;
    bool disabled = false; // the name ends in ".jar.disabled", in any case
    ModMeta meta;
    // The Fabric metadata of the nested jars at every level read, depth first: a jar comes right before
    // the jars nested in it.
    std::vector<FabricMeta> nested;
};

// A ZIP archive open for reading, backed by a file or by bytes it owns.
class JarArchive {
public:
    static std::optional<JarArchive> open_file(os::Path const& path);
    static std::optional<JarArchive> open_memory(std::string bytes);

    JarArchive(JarArchive&&) noexcept;
    JarArchive& operator=(JarArchive&&) noexcept;
    ~JarArchive();

    zip* handle() const { return m_zip; }

private:
    JarArchive(zip* archive, std::unique_ptr<std::string> bytes);
    zip* m_zip = nullptr;
    std::unique_ptr<std::string> m_bytes; // the archive's bytes when it lives in memory; never moves
};

// What reading the nested jars of one mod jar has cost so far.
struct NestedJarBudget {
    std::size_t jars_read = 0;        // nested jars whose entry was read
    std::uint64_t bytes_inflated = 0; // bytes taken out of entries for the nested jars and their metadata
    bool spent = false;               // the next nested jar would go past a budget: no more are read
};

struct NestedJars {
    ModMeta meta;
    std::vector<FabricMeta> nested;
};

// A mods folder's listing as the system gave it, and how far scan_mods_folder has come through it.
struct ModsFolderListing {
    os::Path folder;
    os::FolderListing listing;
    std::size_t next = 0;
};

// Opens the listing of a mods folder for scan_mods_folder.
std::expected<ModsFolderListing, os::Error> list_mods_folder(os::Path const& folder);

// The mod files of a folder, one at a time, in the order of the listing the caller opened: plain files
// (no folders, no links) whose name ends in ".jar" or ".jar.disabled" in any case. Nothing at the end
// of the listing, which is also where a listing that broke off part way ends.
std::optional<ModInfo> scan_mods_folder(ModsFolderListing& listing);

ModInfo read_mod_jar(os::Path const& path, std::string_view file_name, bool disabled);
// The same with the budget the caller keeps, so what the reading cost can be seen.
ModInfo read_mod_jar(os::Path const& path, std::string_view file_name, bool disabled, NestedJarBudget& budget);

// The metadata of a jar found at `level` below a mod's own jar (0 is the mod's jar itself), and the
// Fabric metadata of the jars nested in it, followed down to `nested_jar_levels`.
NestedJars read_nested_jars(JarArchive& jar, int level, NestedJarBudget& budget);

FabricMeta read_mod_fields(nlohmann::json const& value);
std::vector<ModDependency> collect_dependencies(nlohmann::json const& value, std::string_view key);

// Mods' metadata files are often written by hand: byte order marks at the start are skipped, and raw
// tabs and line breaks inside strings are forgiven by a second reading.
std::expected<nlohmann::json, text::JsonProblem> parse_mod_json_lenient(std::string_view text);

// The bytes of the entry of exactly that name, when the archive says it is at most `limit` bytes long,
// it can be read whole, and it holds just as many bytes as the archive says (so a lying size never
// makes the reader inflate more than that). Every byte taken out is added to `inflated` when given.
std::optional<std::string> read_zip_entry_limited(JarArchive& jar, std::string_view name, std::uint64_t limit,
    std::uint64_t* inflated = nullptr);

}
