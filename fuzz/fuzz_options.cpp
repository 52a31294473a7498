// The options.txt line editor and its writers on any text: no crash, the plain join gives every byte back
// (but a leading byte order mark), a preset or a reset applied twice changes nothing the second time, and
// a resource pack list that is read is written back as the same list.
#include "mc/options.hpp"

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

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    auto const preset = static_cast<mc::Preset>(data[0] % 3);
    std::uint32_t const frame_cap = data[1] * 2u;
    std::string_view const text(reinterpret_cast<char const*>(data) + 2, size - 2);

    std::string_view unmarked = text;
    while (unmarked.starts_with("\xEF\xBB\xBF"))
        unmarked.remove_prefix(3);
    require(mc::plain_join(mc::split_settings_lines(text)) == unmarked);

    if (auto written = mc::write_options_preset(text, preset, 4671, frame_cap)) {
        require(mc::write_options_preset(*written, preset, 4671, frame_cap) == *written);
        auto fps = mc::option_value(*written, "maxFps");
        require(fps && !fps->empty());
        std::string reset = mc::reset_options_preset(*written);
        // A second reset takes nothing more out; it only drops a byte order mark that the first one brought
        // to the start by removing the lines before it.
        require(mc::reset_options_preset(reset) == mc::plain_join(mc::split_settings_lines(reset)));
        require(!mc::option_value(reset, "maxFps"));
    }

    std::vector<mc::OptionPair> const pairs { { "key_key.jump", "key.keyboard.space" }, { "guiScale", "3" } };
    if (auto paired = mc::set_option_pairs(text, pairs))
        require(mc::set_option_pairs(*paired, pairs) == *paired);
    (void)mc::gui_scale_pair(text);

    if (auto packs = mc::parse_pack_list(text))
        require(mc::parse_pack_list(mc::format_pack_list(*packs)) == *packs);
    return 0;
}
