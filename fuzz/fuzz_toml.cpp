// The DistantHorizons.toml line editor on any text: no crash; after a preset every value is found in its
// section; applying it again changes nothing once the line endings have been made one; and a reset takes
// every value out of its section.
#include "mc/graphics_mods.hpp"
#include "text/unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t feed = text.find('\n', pos);
        std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
        if (feed != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (feed == std::string_view::npos)
            break;
        pos = feed + 1;
    }
    return lines;
}

// Whether the section holds a setting line of the key.
bool holds(std::string_view text, std::string_view section, std::string_view key)
{
    auto lines = lines_of(text);
    auto found = mc::find_toml_section(lines, section);
    if (!found)
        return false;
    for (std::size_t i = found->header + 1; i < found->end; ++i) {
        std::string_view line = text::trim_start(lines[i]);
        if (line.starts_with(key) && text::trim_start(line.substr(key.size())).starts_with('='))
            return true;
    }
    return false;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    auto const preset = static_cast<mc::Preset>(data[0] % 3);
    std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);

    std::string once = mc::write_dh_preset(text, preset);
    require(holds(once, "client.advanced.graphics", "enableSsao"));
    require(holds(once, "client.advanced.graphics.quality", "lodChunkRenderDistanceRadius"));
    std::string twice = mc::write_dh_preset(once, preset);
    require(mc::write_dh_preset(twice, preset) == twice);

    std::string reset = mc::reset_dh_preset(twice);
    require(!holds(reset, "client.advanced.graphics", "enableSsao"));
    require(!holds(reset, "client.advanced.graphics.quality", "transparency"));
    (void)mc::reset_dh_preset(text);
    return 0;
}
