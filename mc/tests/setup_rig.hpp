#pragma once
// What the setup run tests share: the resource pack the program carries, a first run's inputs with
// owner's settings that touch every kind of settings file, and the pack as text for a child process.
// The pack and Fabric's version file come from pack_server.hpp.
#include "mc/pack.hpp"
#include "mc/setup_run.hpp"

#include "pack_server.hpp"

#include <filesystem>
#include <string>

namespace setup_rig {

// The pack resource that the program carries, as the tests carry it.
inline std::string const& carried_pack()
{
    static std::string const bytes = pack_server::generated_bytes(3000, 99);
    return bytes;
}

inline mc::PackFile carried_entry()
{
    return { "resourcepacks/Vashmorrow.zip", mc::file_sha512(carried_pack()), "bundled:Vashmorrow.zip",
        carried_pack().size() };
}

// A first run's inputs with owner's settings that touch every kind of settings file.
inline mc::SetupInputs test_inputs(std::filesystem::path const& game, std::filesystem::path const& own,
    mc::PackIndex pack)
{
    mc::SetupInputs in;
    in.folders = { game, own, true };
    in.pack = std::move(pack);
    in.profile_key = "vashmorrow";
    in.profile_name = "Vashmorrow";
    in.time = "2026-12-17T08:00:00.000Z";
    in.owner.keys.game = { { "key.jump", "key.keyboard.z" }, { "key.attack", "key.mouse.left" } };
    in.owner.keys.mods = { { "zoomify.key.zoom", "key.keyboard.c" } };
    in.owner.resource_packs = { "vanilla" };
    in.owner.shader = "shadowQuality=0.5\r\n";
    in.owner.files = { { "config/zoomify.json", "{\"zoom\":3}" } };
    in.server = mc::ServerEntry { "Vashmorrow", "play.vashmorrow.example" };
    in.memory_gb = 4;
    in.frame_cap = 120;
    in.take_keys = true;
    in.preset = mc::Preset::Recommended;
    return in;
}

// The pack as a plain JSON text, to hand it to a child process.
inline std::string pack_text(mc::PackIndex const& pack)
{
    nlohmann::json files = nlohmann::json::array();
    for (auto const& f : pack.files)
        files.push_back({ { "path", f.path }, { "sha512", f.sha512 }, { "url", f.url }, { "size", f.size } });
    return nlohmann::json { { "name", pack.name }, { "version", pack.version_id }, { "game", pack.game_version },
        { "loader", pack.loader_version }, { "files", files } }
        .dump();
}

inline mc::PackIndex pack_from_text(std::string const& text)
{
    auto j = nlohmann::json::parse(text);
    mc::PackIndex pack { j["name"], j["version"], j["game"], j["loader"], {} };
    for (auto const& f : j["files"])
        pack.files.push_back({ f["path"], f["sha512"], f["url"], f["size"] });
    return pack;
}

}
