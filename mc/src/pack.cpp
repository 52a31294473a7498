// Reading and judging a pack index. Nothing here touches the disk, so the same rules run on every
// platform; hashing and the file tests live in pack_hash.cpp.
#include "mc/pack.hpp"

#include "mc/download.hpp"
#include "text/json.hpp"
#include "mc/safe_write.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace mc {

namespace {

using Json = nlohmann::json;

std::unexpected<PackError> unusable(std::string reason) { return std::unexpected(PackError::unusable(std::move(reason))); }

// Folder names are matched exactly, so "Mods/a.jar" is refused. Endings are compared with a
// lower-cased file name, so an ending added here must be in lower case and include its dot.
struct PackFolder {
    std::string_view name;
    std::string_view ending;
};

constexpr std::array<PackFolder, 3> pack_folders { {
    { "mods", ".jar" },
    { "shaderpacks", ".zip" },
    { "resourcepacks", ".zip" },
} };

// Names that Windows opens as a device whatever their extension ("nul.jar" is NUL). The superscript
// digits count as well on current Windows, and CONIN$/CONOUT$ are the console.
bool is_reserved_device_name(std::string_view stem)
{
    // Written in upper case because the caller upper-cases the stem before asking; the comparison
    // itself is exact.
    static constexpr std::string_view names[] = {
        "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
        "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
        "COM\u00B9", "COM\u00B2", "COM\u00B3",
        "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
        "LPT\u00B9", "LPT\u00B2", "LPT\u00B3",
    };
    return std::find(std::begin(names), std::end(names), stem) != std::end(names);
}

// Calls `bad` on every code point; false when the text is not UTF-8 or `bad` holds for one of them.
template<class Bad>
bool every_code_point_fine(std::string_view text, Bad bad)
{
    while (!text.empty()) {
        auto decoded = text::decode_utf8(text);
        if (!decoded || bad(decoded->code_point))
            return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

// `rest` is everything after the first slash of the path, so "mods/a/b.jar" arrives as "a/b.jar"
// and is refused for its slash: a pack file sits directly in its folder.
bool is_file_name_fine(std::string_view rest, std::string_view ending)
{
    // The empty test has to come first, since front() and back() need at least one character. The
    // length is in UTF-8 bytes, so a name of two-byte letters reaches the limit with about half as
    // many characters.
    if (rest.empty() || rest.size() > 150 || rest.front() == '.' || rest.back() == ' ' || rest.back() == '.')
        return false;
    if (rest.find("..") != std::string_view::npos || !text::ascii_lower(rest).ends_with(ending))
        return false;
    // Windows does not allow these characters in a file name. Refusing both slashes also keeps the
    // name from reaching into another folder.
    bool const characters_fine = every_code_point_fine(rest, [](char32_t c) {
        return text::is_control(c) || std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
    });
    if (!characters_fine)
        return false;
    // The stem ends at the first dot, not the last: "nul.tar.jar" gives "nul". Trimming catches
    // "nul .jar" as well.
    auto stem = rest.substr(0, rest.find('.'));
    return !is_reserved_device_name(text::to_upper(text::trim(stem)));
}

// A missing key, a value of another type and a parent that is no object all read as empty, so the
// caller decides whether empty is an error. The view points into the JSON value and must not
// outlive it.
std::string_view string_or_empty(Json const& object, char const* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get_ref<std::string const&>();
}

bool is_version_text(Json const& dependencies, char const* key)
{
    auto it = dependencies.find(key);
    return it != dependencies.end() && it->is_string() && is_safe_name(it->get_ref<std::string const&>());
}

// Addresses are tried in the listed order and the first on the accepted host wins. Others, and
// items that are not strings, are passed over without failing the entry.
std::optional<std::string> first_download(Json const& entry)
{
    auto downloads = entry.find("downloads");
    if (downloads == entry.end() || !downloads->is_array())
        return std::nullopt;
    for (auto const& address : *downloads) {
        if (!address.is_string())
            continue;
        auto const& text = address.get_ref<std::string const&>();
        auto host = https_host(text);
        if (host && text::equals_ascii_case_insensitive(*host, mod_file_host))
            return text;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> sensible_size(Json const& entry)
{
    auto size = entry.find("fileSize");
    // Only a plain non-negative integer in the text reads as unsigned; 1.0, 1e3 and -1 do not.
    if (size == entry.end() || !size->is_number_unsigned())
        return std::nullopt;
    auto bytes = size->get<std::uint64_t>();
    if (bytes < 1 || bytes > pack_file_size_limit)
        return std::nullopt;
    return bytes;
}

// One entry of `files`: nothing when the pack leaves it to servers, a file, or the reason to refuse.
std::expected<std::optional<PackFile>, PackError> read_entry(Json const& entry, std::vector<PackFile> const& kept)
{
    // Looked at before anything else, so an entry the client does not need is skipped even if its
    // path or hash would be refused. A missing `env` means the file is wanted.
    if (entry.is_object()) {
        auto env = entry.find("env");
        if (env != entry.end() && string_or_empty(*env, "client") == "unsupported")
            return std::nullopt;
    }
    // An entry that is not an object yields an empty path, which classify_pack_path refuses for
    // having no slash, so the lookups below only ever run on an object.
    std::string path(string_or_empty(entry, "path"));
    if (auto fine = classify_pack_path(path); !fine)
        return std::unexpected(fine.error());
    // The comparison ignores ASCII case because "mods/A.jar" and "mods/a.jar" are one file on a
    // case-insensitive file system.
    if (lists_path(kept, path))
        return unusable(path + " is listed twice");
    auto const hashes = entry.find("hashes");
    // Brought to lower case here because stage_file later compares it as plain text with the hash
    // it computed.
    auto sha512 = text::ascii_lower(text::trim(hashes == entry.end() ? "" : string_or_empty(*hashes, "sha512")));
    if (!is_sha512_hex(sha512))
        return unusable(path + " has no sha512");
    auto size = sensible_size(entry);
    if (!size)
        return unusable(path + " has no sensible size");
    auto url = first_download(entry);
    if (!url)
        return unusable(path + " has no download from Modrinth");
    return PackFile { std::move(path), std::move(sha512), std::move(*url), *size };
}

}

// Which fields matter depends on the kind: `detail` for Unusable, `name` for Download, Damaged and
// Unwritable, `download` for Download alone, and none for GameStarted.
std::string PackError::text() const
{
    switch (kind) {
    case Kind::Unusable:
        return "the mod list cannot be used: " + detail;
    case Kind::Download:
        return name + " could not be downloaded: " + download_error_text(download);
    case Kind::Damaged:
        return name + " arrived damaged or is not the file that was expected";
    case Kind::GameStarted:
        return "the game was started while the mods were downloading. Close it and try again";
    case Kind::Unwritable:
        return name
            + " could not be written. Close any program that has it open, take off a write protection if there is "
              "one, and try again";
    }
    return detail;
}

// Without a slash, find gives npos and the whole path comes back.
std::string_view pack_path_folder(std::string_view path) { return path.substr(0, path.find('/')); }

std::string_view pack_path_file_name(std::string_view path)
{
    auto const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Judges the text alone, without looking at the disk. Paths from an index, a state file or a moves
// record all pass through here before files are touched: "mods/a.jar" is accepted, "mods/a.zip"
// and "config/a.jar" are not.
std::expected<void, PackError> classify_pack_path(std::string_view path)
{
    auto const slash = path.find('/');
    if (slash != std::string_view::npos) {
        auto const folder = path.substr(0, slash);
        for (auto const& known : pack_folders) {
            if (known.name == folder && is_file_name_fine(path.substr(slash + 1), known.ending))
                return {};
        }
    }
    return unusable(std::string(path) + " is not a place a pack may write to");
}

std::expected<PackIndex, PackError> parse_pack_index(std::string_view document)
{
    // Tested before parsing, so an oversized document costs no parsing work or memory.
    if (document.size() > pack_index_limit)
        return unusable("it is too big");
    if (document.starts_with("\xEF\xBB\xBF"))
        document.remove_prefix(3);
    auto parsed = text::parse_json(document);
    if (!parsed)
        return unusable("it is not JSON");
    Json const& root = *parsed;

    // The is_object test guards the lookup, and the same test below stops the chain before
    // `format` is read. The number must be a plain 1; 1.0 is refused.
    auto format = root.is_object() ? root.find("formatVersion") : root.end();
    if (!root.is_object() || format == root.end() || !format->is_number_unsigned() || format->get<std::uint64_t>() != 1)
        return unusable("it is in a format this version does not know");
    if (text::trim(string_or_empty(root, "game")) != "minecraft")
        return unusable("it is for another game");

    auto dependencies = root.find("dependencies");
    if (dependencies == root.end() || !dependencies->is_object() || !is_version_text(*dependencies, "minecraft"))
        return unusable("it does not say which game version it is for");
    if (!is_version_text(*dependencies, "fabric-loader"))
        return unusable("it is not for Fabric");
    // The value's keys come in byte order, so the first stranger named is the first in that order.
    for (auto const& [key, value] : dependencies->items()) {
        if (key != "minecraft" && key != "fabric-loader")
            return unusable("it needs " + key + ", which is not Fabric");
    }

    auto files = root.find("files");
    if (files == root.end() || !files->is_array())
        return unusable("it lists no files");
    // Counts every listed entry, including those later skipped. It also bounds the duplicate
    // search, which compares each entry with all files kept before it.
    if (files->size() > pack_files_limit)
        return unusable("it lists too many files");

    PackIndex index;
    for (auto const& entry : *files) {
        // The files kept so far are passed in for the duplicate test. One refused entry fails the
        // whole index; an empty result only leaves that entry out.
        auto file = read_entry(entry, index.files);
        if (!file)
            return std::unexpected(std::move(file.error()));
        if (*file)
            index.files.push_back(std::move(**file));
    }
    // Reached when the list is empty or when every entry was marked as unsupported on the client.
    if (index.files.empty())
        return unusable("it lists no files");

    index.name = text::trim(string_or_empty(root, "name"));
    index.version_id = text::trim(string_or_empty(root, "versionId"));
    // Neither lookup needs a check, since is_version_text has already found both keys and seen
    // that they hold strings.
    index.game_version = dependencies->find("minecraft")->get<std::string>();
    index.loader_version = dependencies->find("fabric-loader")->get<std::string>();
    return index;
}

// SHA-512 has 512 bits at four bits per digit, hence 128 digits.
bool is_sha512_hex(std::string_view text)
{
    return text.size() == 128 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool lists_path(std::span<PackFile const> files, std::string_view path)
{
    return std::any_of(files.begin(), files.end(),
        [&](PackFile const& file) { return text::equals_ascii_case_insensitive(file.path, path); });
}

// Joins part by part: "mods/a.jar" adds "mods", then "a.jar". Empty parts from a leading or
// doubled slash are dropped, but ".." is not looked for, so a path from outside must pass
// classify_pack_path first.
os::Path game_path(os::Path const& folder, std::string_view relative)
{
    os::Path result = folder;
    for (;;) {
        auto const slash = relative.find('/');
        auto const part = relative.substr(0, slash);
        if (!part.empty())
            result /= os::path_from_utf8(part);
        if (slash == std::string_view::npos)
            return result;
        relative.remove_prefix(slash + 1);
    }
}

}
