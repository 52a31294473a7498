// The owner's settings reader on any bytes: no crash; a set it accepts keeps within its limits and reads
// back as the same set when written out again in either of its forms.
#include "text/json.hpp"
#include "mc/owner_settings.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using Json = nlohmann::ordered_json;

// Objects for binds, two-element arrays for files, so both forms of the reader are taken.
Json written(mc::OwnerSettings const& settings)
{
    auto binds = [](std::vector<mc::Bind> const& list) {
        Json out = Json::array();
        for (auto const& bind : list)
            out.push_back({ { "name", bind.name }, { "key", bind.key } });
        return out;
    };
    Json files = Json::array();
    for (auto const& file : settings.files)
        files.push_back(Json::array({ file.path, file.text }));
    return Json {
        { "taken", settings.taken },
        { "keys", { { "game", binds(settings.keys.game) }, { "mods", binds(settings.keys.mods) } } },
        { "resourcePacks", settings.resource_packs },
        { "shader", settings.shader ? Json(*settings.shader) : Json(nullptr) },
        { "files", files },
    };
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto settings = mc::read_owner_settings(text);
    if (!settings) {
        if (!settings.error().starts_with("settings: "))
            std::abort();
        return 0;
    }
    if (settings->keys.game.size() + settings->keys.mods.size() > 512 || settings->resource_packs.size() > 64
        || settings->files.size() > 64)
        std::abort();
    for (auto const& file : settings->files) {
        if (!mc::is_settings_path(file.path) || file.text.find('\0') != std::string::npos)
            std::abort();
    }
    auto again = mc::read_owner_settings(text::dump_json(written(*settings)));
    if (!again || *again != *settings)
        std::abort();
    return 0;
}
