/*
 * Opens mod jars as ZIP archives and finds out which loader they are for, with the full metadata
 * for Fabric mods and the jars packed inside them. scan_mods_folder steps through a folder listing
 * and hands each jar to read_mod_jar. From there read_nested_jars and read_jars_of call each
 * other, one level deeper each time. One NestedJarBudget is passed by reference through that
 * recursion and limits both the number of nested jars and the bytes inflated. A nested jar that
 * cannot be read is skipped, while a mod jar that cannot be opened is reported as Broken.
 */
#include "mc/mods.hpp"

#include "mc/zip_file.hpp"

#include "text/unicode.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace mc {

namespace {

// The size of the stack buffer for one read, and the most that is reserved up front on the word of
// an archive.
constexpr std::uint64_t read_chunk = 65'536;

// The entry's index and its size as the archive states it.
struct EntryFacts {
    zip_uint64_t index;
    std::uint64_t size;
};

// The size returned is only what the archive claims; read_zip_entry_limited checks it against the
// data.
std::optional<EntryFacts> find_entry(JarArchive& jar, std::string_view name)
{
    // A name with a NUL in it could only ever match a shorter name.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // libzip wants a NUL-terminated name, which a string_view does not promise.
    std::string const c_name(name);
    zip_int64_t index = zip_name_locate(jar.handle(), c_name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip fills in only the fields it flags in st.valid, so st.size means nothing without
    // ZIP_STAT_SIZE.
    if (zip_stat_index(jar.handle(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return EntryFacts { static_cast<zip_uint64_t>(index), st.size };
}

// Opens the entry as well as finding it, so one that libzip cannot open counts as absent. No data
// is read, and nothing is charged to the budget.
bool holds_entry(JarArchive& jar, std::string_view name)
{
    auto entry = find_entry(jar, name);
    if (!entry)
        return false;
    zip_file_t* file = zip_fopen_index(jar.handle(), entry->index, 0);
    if (!file)
        return false;
    zip_fclose(file);
    return true;
}

// A missing member, one that is no string and a blank one all come back as an empty string, so
// callers need a single test.
std::string trimmed_string(nlohmann::json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return std::string(text::trim(it->get_ref<std::string const&>()));
}

ModMeta kind_only(ModMeta::Kind kind)
{
    ModMeta meta;
    meta.kind = kind;
    return meta;
}

std::uint64_t bytes_left(NestedJarBudget const& budget)
{
    // The min keeps the unsigned subtraction from wrapping: once more bytes are counted than the
    // budget holds, the answer is 0.
    return nested_jar_bytes_budget - std::min(budget.bytes_inflated, nested_jar_bytes_budget);
}

// Counts one more nested jar of `size` bytes against the budget; when it would go past either limit,
// the budget is spent for the rest of the mod jar and nothing is counted.
bool take_from_budget(NestedJarBudget& budget, std::uint64_t size)
{
    // The size is only compared here. bytes_inflated grows in read_zip_entry_limited by what
    // really comes out, so a jar whose read fails half way still costs the bytes it gave.
    if (budget.spent || budget.jars_read >= nested_jar_count_budget || size > bytes_left(budget)) {
        budget.spent = true;
        return false;
    }
    ++budget.jars_read;
    return true;
}

void read_jars_of(JarArchive& jar, nlohmann::json const& value, int level, NestedJarBudget& budget,
    std::vector<FabricMeta>& out)
{
    // Ends the recursion. If nested_jar_levels were 2, the lists of the mod jar (level 0) and of
    // its nested jars (level 1) would be followed, but not those of the jars inside them.
    if (level >= nested_jar_levels || !value.is_object())
        return;
    auto jars = value.find("jars");
    if (jars == value.end() || !jars->is_array())
        return;
    for (auto const& item : *jars) {
        // Tested for every item, because a deeper call shares the budget and may have spent it.
        if (budget.spent)
            return;
        if (!item.is_object())
            continue;
        auto file = item.find("file");
        if (file == item.end() || !file->is_string())
            continue;
        std::string const& name = file->get_ref<std::string const&>();
        auto entry = find_entry(jar, name);
        // A jar over the limit for a single jar is passed over without touching the budget, and
        // the next one gets its turn. A refusal by the budget below ends the whole list.
        if (!entry || entry->size > nested_jar_limit)
            continue;
        if (!take_from_budget(budget, entry->size))
            return;
        auto bytes = read_zip_entry_limited(jar, name, nested_jar_limit, &budget.bytes_inflated);
        if (!bytes)
            continue;
        auto inner = JarArchive::open_memory(std::move(*bytes));
        if (!inner)
            continue;
        auto found = read_nested_jars(*inner, level + 1, budget);
        // Only Fabric jars are listed. Nothing is lost from found.nested, because read_nested_jars
        // fills it only for a jar with Fabric metadata.
        if (found.meta.kind != ModMeta::Kind::Fabric)
            continue;
        // The list is flat and in depth-first order: a jar comes right before the jars found
        // inside it.
        out.push_back(std::move(found.meta.fabric));
        std::move(found.nested.begin(), found.nested.end(), std::back_inserter(out));
    }
}

}

// Takes ownership of the archive. bytes is the memory the archive reads from, or null when it was
// opened over a file.
JarArchive::JarArchive(zip* archive, std::unique_ptr<std::string> bytes)
    : m_zip(archive)
    , m_bytes(std::move(bytes))
{
}

// The other object is left with a null handle, so the archive is discarded once. Moving the
// unique_ptr does not move the string it points to, so the address libzip reads from stays good.
JarArchive::JarArchive(JarArchive&& other) noexcept
    : m_zip(std::exchange(other.m_zip, nullptr))
    , m_bytes(std::move(other.m_bytes))
{
}

JarArchive& JarArchive::operator=(JarArchive&& other) noexcept
{
    if (this != &other) {
        // The old archive has to go before m_bytes is replaced, since it may still refer to the
        // old buffer.
        if (m_zip)
            zip_discard(m_zip);
        m_zip = std::exchange(other.m_zip, nullptr);
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

// zip_discard closes the archive without writing changes. Members are destroyed after this body
// has run, so the buffer outlives the archive that reads from it.
JarArchive::~JarArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

std::optional<JarArchive> JarArchive::open_file(os::Path const& path)
{
    // An empty file would open as an empty archive, but it is no ZIP archive at all; and only a plain
    // file is read, so a pipe can never block the reader (it is opened without waiting for a writer).
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return std::nullopt;
    // Asked of the open handle rather than the path, so the kind and size belong to the very file
    // that is read.
    auto info = file->info();
    if (!info || info->kind != os::FileKind::Regular || info->size == 0)
        return std::nullopt;
    zip_t* archive = open_zip_over_file(std::move(*file), info->size);
    if (!archive)
        return std::nullopt;
    return JarArchive(archive, nullptr);
}

std::optional<JarArchive> JarArchive::open_memory(std::string bytes)
{
    if (bytes.empty())
        return std::nullopt;
    // On the heap so that its characters keep their address when the JarArchive is moved; a short
    // string held directly in the object would take them along.
    auto owned = std::make_unique<std::string>(std::move(bytes));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays with owned.
    zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        // On success the archive takes over the source; after a failed open it is still ours to
        // free.
        zip_source_free(source);
        return std::nullopt;
    }
    return JarArchive(archive, std::move(owned));
}

// Gives the whole entry or nothing. Bytes are added to *inflated as they arrive, so a read that
// fails in the end has still been counted.
std::optional<std::string> read_zip_entry_limited(JarArchive& jar, std::string_view name, std::uint64_t limit,
    std::uint64_t* inflated)
{
    auto entry = find_entry(jar, name);
    if (!entry || entry->size > limit)
        return std::nullopt;
    zip_file_t* file = zip_fopen_index(jar.handle(), entry->index, 0);
    if (!file)
        return std::nullopt;

    // At most one byte more than the stated size is ever asked for: it tells an entry that lies about
    // its size without inflating the rest of it.
    std::string bytes;
    // Capped, so that a large stated size does not reserve that much memory before any data has
    // been seen.
    bytes.reserve(static_cast<std::size_t>(std::min(entry->size, read_chunk)));
    std::array<char, read_chunk> buffer;
    bool ok = true;
    for (;;) {
        // For a stated size of 10 the first read may ask for 11. If 10 bytes come, room is 1 and
        // the next read returns 0, the normal end. If 11 come, room is 0 and the entry is refused.
        std::uint64_t const room = entry->size + 1 - bytes.size();
        if (room == 0) {
            ok = false;
            break;
        }
        zip_int64_t n = zip_fread(file, buffer.data(), std::min<std::uint64_t>(room, buffer.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (inflated)
            *inflated += static_cast<std::uint64_t>(n);
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    // Catches the other case as well, an entry that ends before its stated size.
    if (!ok || bytes.size() != entry->size)
        return std::nullopt;
    return bytes;
}

// The text is first tried as it is, so valid JSON is never altered. If both tries fail, the
// problem returned is that of the second.
std::expected<nlohmann::json, text::JsonProblem> parse_mod_json_lenient(std::string_view text)
{
    text = text::without_byte_order_marks(text);
    auto value = text::parse_json(text);
    if (value)
        return value;
    std::string forgiving(text);
    // JSON forbids raw tabs and line breaks inside strings, and outside them they are only white
    // space, so a space can stand in for either. Each is replaced one for one, which keeps the
    // length. Written escapes such as a backslash followed by "n" are not affected.
    std::replace_if(forgiving.begin(), forgiving.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text::parse_json(forgiving);
}

std::vector<ModDependency> collect_dependencies(nlohmann::json const& value, std::string_view key)
{
    std::vector<ModDependency> list;
    if (!value.is_object())
        return list;
    auto member = value.find(std::string(key));
    if (member == value.end() || !member->is_object())
        return list;
    // nlohmann's objects keep their keys in ascending byte order already.
    for (auto const& [id, requirement] : member->items()) {
        // The id is listed whatever its requirement looks like; one that is neither a string nor
        // an array leaves versions empty. Array items that are no strings are skipped.
        ModDependency dependency { id, {} };
        if (requirement.is_string()) {
            dependency.versions.push_back(requirement.get<std::string>());
        } else if (requirement.is_array()) {
            for (auto const& v : requirement) {
                if (v.is_string())
                    dependency.versions.push_back(v.get<std::string>());
            }
        }
        list.push_back(std::move(dependency));
    }
    return list;
}

// Every field is optional: a value of the wrong type is treated as missing, and a root that is no
// object gives the defaults.
FabricMeta read_mod_fields(nlohmann::json const& value)
{
    FabricMeta meta;
    if (!value.is_object())
        return meta;
    meta.id = trimmed_string(value, "id");
    meta.name = trimmed_string(value, "name");
    meta.version = trimmed_string(value, "version");
    if (auto provides = value.find("provides"); provides != value.end() && provides->is_array()) {
        for (auto const& item : *provides) {
            if (item.is_string())
                meta.provides.push_back(item.get<std::string>());
        }
    }
    // The default "*" stays when the field is missing, not a string or blank.
    if (auto environment = trimmed_string(value, "environment"); !environment.empty())
        meta.environment = std::move(environment);
    meta.depends = collect_dependencies(value, "depends");
    meta.breaks = collect_dependencies(value, "breaks");
    meta.conflicts = collect_dependencies(value, "conflicts");
    return meta;
}

// Sorts one jar by its metadata. Level 0 is the mod jar itself; read_jars_of calls back with
// higher levels.
NestedJars read_nested_jars(JarArchive& jar, int level, NestedJarBudget& budget)
{
    NestedJars result;
    // The mod's own metadata is outside the budget; inside nested jars every byte counts.
    std::uint64_t json_limit = mod_json_limit;
    std::uint64_t* counter = nullptr;
    if (level > 0) {
        // A nested jar's metadata may take no more than what is left, so the limit shrinks as the
        // budget is used up.
        json_limit = std::min(mod_json_limit, bytes_left(budget));
        counter = &budget.bytes_inflated;
    }
    auto json_bytes = read_zip_entry_limited(jar, "fabric.mod.json", json_limit, counter);
    if (json_bytes) {
        auto value = parse_mod_json_lenient(text::utf8_lossy(*json_bytes));
        if (!value) {
            // Metadata that is there but does not parse ends the search; the other loaders' files
            // are not looked at.
            result.meta = kind_only(ModMeta::Kind::Broken);
            return result;
        }
        read_jars_of(jar, *value, level, budget, result.nested);
        result.meta.kind = ModMeta::Kind::Fabric;
        result.meta.fabric = read_mod_fields(*value);
        return result;
    }
    // Reached when no "fabric.mod.json" could be read within the limit. The order decides for a
    // jar that carries several of these files: the first match wins, so one with both TOML files
    // counts as NeoForge.
    if (holds_entry(jar, "quilt.mod.json"))
        result.meta = kind_only(ModMeta::Kind::Quilt);
    else if (holds_entry(jar, "META-INF/neoforge.mods.toml"))
        result.meta = kind_only(ModMeta::Kind::NeoForge);
    else if (holds_entry(jar, "META-INF/mods.toml") || holds_entry(jar, "mcmod.info"))
        result.meta = kind_only(ModMeta::Kind::Forge);
    else
        result.meta = kind_only(ModMeta::Kind::NoMetadata);
    return result;
}

// The budget is the caller's and is charged by this jar, so passing the same one for several jars
// makes them share it.
ModInfo read_mod_jar(os::Path const& path, std::string_view file_name, bool disabled, NestedJarBudget& budget)
{
    ModInfo info;
    info.file_name = text::utf8_lossy(file_name);
    info.path = path;
    info.disabled = disabled;
    auto jar = JarArchive::open_file(path);
    if (!jar) {
        info.meta = kind_only(ModMeta::Kind::Broken);
        return info;
    }
    auto found = read_nested_jars(*jar, 0, budget);
    info.meta = std::move(found.meta);
    info.nested = std::move(found.nested);
    return info;
}

ModInfo read_mod_jar(os::Path const& path, std::string_view file_name, bool disabled)
{
    // A fresh budget for each mod jar, so one with many nested jars takes nothing from the next.
    NestedJarBudget budget;
    return read_mod_jar(path, file_name, disabled, budget);
}

// Takes the names only and opens no jar; the reading happens step by step in scan_mods_folder.
std::expected<ModsFolderListing, os::Error> list_mods_folder(os::Path const& folder)
{
    auto listing = os::list_folder(folder);
    if (!listing)
        return std::unexpected(listing.error());
    return ModsFolderListing { folder, std::move(*listing) };
}

// Returns one mod per call and nothing once the entries are used up. The place is kept in
// listing.next, so the same listing has to be passed again to go on.
std::optional<ModInfo> scan_mods_folder(ModsFolderListing& listing)
{
    constexpr std::string_view jar = ".jar";
    constexpr std::string_view switched_off = ".jar.disabled";
    auto const& entries = listing.listing.entries;
    while (listing.next < entries.size()) {
        // Moved on before the entry is judged, so an entry that is passed over is not looked at
        // twice.
        auto const& entry = entries[listing.next++];
        // The name's own kind: a link to a jar is passed over like any other link.
        if (entry.kind != os::FileKind::Regular)
            continue;
        std::string const name = os::path_to_utf8(entry.name);
        std::string const lower = text::to_lower(name);
        // Compared in lower case, so "Foo.JAR.disabled" counts as a disabled mod. That ending does
        // not itself end in ".jar", hence the two tests; "foo.jar.txt" fails both and is skipped.
        bool const disabled = lower.ends_with(switched_off);
        if (!disabled && !lower.ends_with(jar))
            continue;
        return read_mod_jar(listing.folder / entry.name, name, disabled);
    }
    return std::nullopt;
}

}
