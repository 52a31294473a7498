// The pack index reader on any bytes: no crash, and every index it accepts keeps its promises: each path
// is one plain file directly inside a pack folder and stays there when joined onto a folder, hashes are
// lower-case hex, sizes are sensible, downloads are on the file host and no path is listed twice.
#include "mc/pack.hpp"

#include "mc/safe_write.hpp"
#include "text/unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// What Windows would make of the name, judged independently of the reader's own rule.
void check_path(std::string_view path)
{
    auto const slash = path.find('/');
    require(slash != std::string_view::npos);
    auto const folder = path.substr(0, slash);
    auto const name = path.substr(slash + 1);
    require(folder == "mods" || folder == "shaderpacks" || folder == "resourcepacks");
    require(!name.empty() && name.size() <= 150);
    for (char c : std::string_view("/\\:*?\"<>|", 9))
        require(name.find(c) == std::string_view::npos);
    require(name.find("..") == std::string_view::npos && name.front() != '.' && name.back() != '.' && name.back() != ' ');
    auto stem = text::ascii_lower(text::trim(name.substr(0, name.find('.'))));
    for (std::string_view device : { "con", "prn", "aux", "nul", "com1", "com9", "lpt1", "lpt9" })
        require(stem != device);

    os::Path const folder_path = os::path_from_utf8("inst");
    auto joined = mc::game_path(folder_path, path);
    require(joined.parent_path().parent_path() == folder_path);
    require(joined.filename() == os::path_from_utf8(name));
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    if (mc::classify_pack_path(bytes))
        check_path(bytes);

    auto index = mc::parse_pack_index(bytes);
    if (!index) {
        require(index.error().kind == mc::PackError::Kind::Unusable && !index.error().detail.empty());
        return 0;
    }
    require(!index->files.empty() && index->files.size() <= 200);
    require(mc::is_safe_name(index->game_version) && mc::is_safe_name(index->loader_version));
    for (std::size_t i = 0; i < index->files.size(); ++i) {
        auto const& file = index->files[i];
        check_path(file.path);
        require(mc::is_sha512_hex(file.sha512) && text::ascii_lower(file.sha512) == file.sha512);
        require(file.size >= 1 && file.size <= 67'108'864);
        require(text::ascii_lower(file.url).starts_with("https://cdn.modrinth.com"));
        for (std::size_t j = 0; j < i; ++j)
            require(!text::equals_ascii_case_insensitive(index->files[j].path, file.path));
    }
    return 0;
}
