// The iris.properties editor on any text: no crash, every line reads as a setting or as none, and the
// preset and its reset are stable when applied a second time.
#include "mc/graphics_mods.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    auto const shaders = (data[0] & 1) ? mc::Shaders::On : mc::Shaders::Off;
    std::optional<std::string_view> const pack
        = (data[0] & 2) ? std::optional<std::string_view>("Ours.zip") : std::nullopt;
    std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);

    for (auto const& line : mc::split_settings_lines(text).lines) {
        if (auto property = mc::parse_properties_line(line.content)) {
            require(property->key.find('=') == std::string_view::npos);
            require(property->key.find(':') == std::string_view::npos);
        }
    }

    std::string written = mc::write_iris_preset(text, shaders, pack);
    require(mc::write_iris_preset(written, shaders, pack) == written);
    std::string reset = mc::reset_iris_preset(written, pack);
    // A second reset takes nothing more out; it only drops a byte order mark that the first one brought to
    // the start by removing the lines before it.
    require(mc::reset_iris_preset(reset, pack) == mc::plain_join(mc::split_settings_lines(reset)));
    for (auto const& line : mc::split_settings_lines(reset).lines) {
        auto property = mc::parse_properties_line(line.content);
        require(!property || property->key != "enableShaders");
    }
    return 0;
}
