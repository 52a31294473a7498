// The player's current keys read from any options.txt text: no crash, each mod key row holds exactly what
// the game would read for that key (the value of its last line), and the setup's key binds written into a
// text that takes them are what it then holds, and change nothing when written again.
#include "mc/owner_apply.hpp"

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
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    std::vector<mc::Bind> const mods {
        { "zoomify.key.zoom", "key.keyboard.c" },
        { "key.journeymap.map_toggle_alt", "key.keyboard.j" },
        { "key.voice_chat", "key.keyboard.v" },
        { "key.push_to_talk", "key.keyboard.b" },
    };
    auto rows = mc::current_mod_keys(mods, text);
    require(rows.size() == mods.size());
    for (std::size_t i = 0; i < mods.size(); ++i)
        require(rows[i].key == mc::option_value(text, "key_" + mods[i].name).value_or(mods[i].key));

    mc::OwnerSettings owner;
    owner.keys.mods = mods;
    owner.keys.game = { { "key.jump", "key.keyboard.z" }, { "key.attack", "key.mouse.left" } };
    owner.resource_packs = { "vanilla" };
    auto const pairs = mc::write_key_binds(owner, true, { "file/Ours.zip" });
    if (auto written = mc::set_option_pairs(text, pairs)) {
        require(mc::set_option_pairs(*written, pairs) == *written);
        auto const now = mc::current_mod_keys(mods, *written);
        for (std::size_t i = 0; i < mods.size(); ++i)
            require(now[i].key == mods[i].key);
    }
    return 0;
}
