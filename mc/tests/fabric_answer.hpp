#pragma once
// A version file shaped like the answer of Fabric's metadata service, and small helpers to change it.
#include "mc/fabric.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace fabric_answer_fixture {

using nlohmann::json;

constexpr char const* game = "1.21.1";
constexpr char const* loader = "0.16.5";
constexpr char const* id = "fabric-loader-0.16.5-1.21.1";

// An answer shaped like the service's own.
inline json fabric_answer()
{
    return json{
        {"id", id},
        {"inheritsFrom", game},
        {"releaseTime", "2024-09-10T12:00:00+0000"},
        {"time", "2024-09-10T12:00:00+0000"},
        {"type", "release"},
        {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
        {"arguments", {{"game", json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
        {"libraries",
            {
                {{"name", "net.fabricmc:sponge-mixin:0.15.3+mixin.0.8.7"}, {"url", "https://maven.fabricmc.net/"},
                    {"sha1", "51ee0a44ab05f6fddd66b09e66b3a16904f9c55d"}, {"size", 1451874}},
                {{"name", "net.fabricmc:fabric-loader:0.16.5"}, {"url", "https://maven.fabricmc.net/"}},
            }},
    };
}

inline std::string error_text(std::string_view bytes, std::string_view game_version = game,
    std::string_view loader_version = loader)
{
    auto checked = mc::check_loader_profile(bytes, game_version, loader_version);
    return checked ? std::string("passes") : mc::fabric_error_text(checked.error());
}

inline std::string with(std::function<void(json&)> const& change)
{
    json answer = fabric_answer();
    change(answer);
    return answer.dump();
}

}
