#pragma once
// The folders a status command reads, made for one test: a config folder, a launcher game folder and the
// setup's installation folder, named to the app through the environment; and the files players have
// there: the launcher's profile list, mod jars and resource packs.
#include "fake_host.hpp"
#include "pack_fixtures.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

namespace status_fixtures {

namespace fs = std::filesystem;
using testing_support::write_bytes;

struct Rig {
    testing_support::TempDir dir;
    testing_support::ScopedEnv env;
    fs::path config = dir / "config";
    fs::path game = dir / "game";
    fs::path own = dir / "own";
    testing_support::AppHarness harness;

    Rig()
    {
        for (auto const& folder : { config, game, own })
            fs::create_directories(folder);
        env.set("PANEL_CONFIG_DIR", config.string());
        env.set("PANEL_GAME_DIR", game.string());
        env.set("PANEL_OWN_DIR", own.string());
    }

    // The answer of a task command, waited for.
    host::Json task(std::string const& name)
    {
        auto answer = harness.call_task(name);
        EXPECT_TRUE(answer.has_value()) << name << ": " << (answer ? "" : answer.error());
        return answer ? *answer : host::Json();
    }
};

// One profile of the launcher's list.
struct Profile {
    std::string key;
    std::string name;
    std::string version;
    std::string last_used;
    std::optional<fs::path> game_dir;
};

// The launcher's Fabric installation, used last, with its own game directory or the game folder.
inline Profile fabric_profile(std::optional<fs::path> dir)
{
    return { "p1", "My Fabric", "fabric-loader-0.16.9-1.21.4", "2026-12-01T10:00:00.000Z", std::move(dir) };
}

inline void write_profiles(fs::path const& game, std::vector<Profile> const& profiles)
{
    nlohmann::json list = nlohmann::json::object();
    for (auto const& p : profiles) {
        nlohmann::json entry { { "name", p.name }, { "lastVersionId", p.version }, { "lastUsed", p.last_used },
            { "type", "custom" } };
        if (p.game_dir)
            entry["gameDir"] = p.game_dir->string();
        list[p.key] = entry;
    }
    write_bytes(game / "launcher_profiles.json", nlohmann::json { { "profiles", list } }.dump(2));
}

inline std::string fabric_json(std::string const& id, std::string const& version, std::string const& name,
    nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json meta { { "schemaVersion", 1 }, { "id", id }, { "version", version } };
    if (!name.empty())
        meta["name"] = name;
    meta.update(extra);
    return meta.dump();
}

inline void write_jar(fs::path const& path, pack_fixtures::Entries const& entries)
{
    fs::create_directories(path.parent_path());
    pack_fixtures::write_zip(path, entries);
}

inline std::string read_zip_bytes(fs::path const& path) { return testing_support::read_bytes(path); }

// A resource pack whose stone and deepslate are clear: an X-ray pack by its looks alone.
inline pack_fixtures::Entries clear_stone_pack()
{
    std::string const textures = "assets/minecraft/textures/block/";
    auto clear = pack_fixtures::rgba_png(16, 16, 0);
    return { { "pack.mcmeta", pack_fixtures::pack_meta() }, { textures + "stone.png", clear },
        { textures + "deepslate.png", clear }, { textures + "deepslate_top.png", clear } };
}

inline void write_folder_pack(fs::path const& root, pack_fixtures::Entries const& entries)
{
    for (auto const& [name, bytes] : entries)
        write_bytes(root / name, bytes);
}

// The names in a folder, sorted; none when it is not there.
inline std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

#include "mc/pack.hpp"

namespace status_fixtures {

// A pack.json in the config folder listing files with the true hashes of the given bytes.
struct IndexFile {
    std::string path;
    std::string bytes;
};

inline void write_pack_json(fs::path const& config, std::vector<IndexFile> const& files)
{
    nlohmann::json list = nlohmann::json::array();
    for (auto const& f : files)
        list.push_back({ { "path", f.path }, { "hashes", { { "sha512", mc::file_sha512(f.bytes) } } },
            { "downloads", { "https://cdn.modrinth.com/data/x/" + std::string(mc::pack_path_file_name(f.path)) } },
            { "env", { { "client", "required" } } }, { "fileSize", f.bytes.size() } });
    nlohmann::json index { { "formatVersion", 1 }, { "game", "minecraft" }, { "versionId", "1" }, { "name", "Test" },
        { "files", list }, { "dependencies", { { "minecraft", "1.21.4" }, { "fabric-loader", "0.16.9" } } } };
    write_bytes(config / "pack.json", index.dump());
}

}
