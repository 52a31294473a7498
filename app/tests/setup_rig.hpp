#pragma once
// An installation for the setup commands' tests: the app's folders in a temporary folder (named through
// the environment, as the program finds them), a small pack as the player's pack.json, and helpers that
// put each piece of a setup in place the way a run would.
#include "app/app.hpp"
#include "mc/fabric.hpp"
#include "mc/pack.hpp"
#include "mc/pack_source.hpp"
#include "mc/setup_state.hpp"

#include "pack_server.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include "os/files.hpp"

#include <string>
#include <vector>

namespace app_setup_rig {

inline constexpr char const* game_version = "26.3";
inline constexpr char const* loader_version = "0.16.5";
inline constexpr char const* version_id = "fabric-loader-0.16.5-26.3";

struct PackBytes {
    std::string path;
    std::string bytes;
};

// Two mods and a shader pack, served by `server` when one is given.
inline std::vector<PackBytes> pack_bytes()
{
    return {
        {"mods/alpha-1.0.jar", pack_server::mod_jar("alpha")},
        {"mods/beta-2.0.jar", pack_server::mod_jar("beta")},
        {"shaderpacks/shade.zip", pack_server::generated_bytes(5000, 7)},
    };
}

// A pack index in the form the player's pack.json takes.
inline std::string pack_json(std::vector<PackBytes> const& files, std::string const& version = "1")
{
    nlohmann::json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", version}, {"name", "Rig"},
        {"dependencies", {{"minecraft", game_version}, {"fabric-loader", loader_version}}}};
    index["files"] = nlohmann::json::array();
    for (auto const& file : files)
        index["files"].push_back({{"path", file.path}, {"hashes", {{"sha512", mc::file_sha512(file.bytes)}}},
            {"downloads", {pack_server::address_of(file.path)}}, {"fileSize", file.bytes.size()}});
    return index.dump();
}

class Rig {
public:
    testing_support::TempDir root;
    std::filesystem::path config = root.path() / "config";
    std::filesystem::path game = root.path() / "game";
    std::filesystem::path own = root.path() / "own";
    std::vector<PackBytes> files = pack_bytes();
    // The folders' variables, put back as they were when the rig goes.
    testing_support::ScopedEnv env;

    Rig()
    {
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(game);
        env.set("PANEL_CONFIG_DIR", os::path_to_utf8(config));
        env.set("PANEL_GAME_DIR", os::path_to_utf8(game));
        env.set("PANEL_OWN_DIR", os::path_to_utf8(own));
        write_pack("1");
    }

    // No folder for the game: neither the rig's nor the system's.
    void forget_folders()
    {
        env.set("PANEL_GAME_DIR", std::nullopt);
        env.set("PANEL_OWN_DIR", std::nullopt);
        env.set("APPDATA", std::nullopt);
    }

    void write_pack(std::string const& version) { testing_support::write_bytes(config / "pack.json", pack_json(files, version)); }

    // The pack as the app reads it: the rig's files and the carried resource pack.
    mc::PackIndex pack() const { return mc::load_pack_manifest(config).value().index; }

    void launcher_list(nlohmann::json profiles = nlohmann::json::object())
    {
        testing_support::write_bytes(game / "launcher_profiles.json",
            nlohmann::json {{"profiles", std::move(profiles)}, {"settings", nlohmann::json::object()}}.dump());
    }
    // The setup's own profile, in place unless told otherwise.
    void profile(std::optional<std::string> java_args = "-Xmx4G", std::string id = version_id)
    {
        nlohmann::json entry = {{"name", "Vashmorrow"}, {"lastVersionId", id}, {"gameDir", own.string()}, {"type", "custom"}};
        if (java_args) entry["javaArgs"] = *java_args;
        launcher_list({{"vashmorrow", entry}});
    }
    void loader()
    {
        auto profile = mc::check_loader_profile(pack_server::fabric_answer_for(game_version, loader_version),
            game_version, loader_version);
        testing_support::write_bytes(mc::version_file_path(game, profile.value().id), profile->text);
    }
    void place_files()
    {
        for (auto const& file : files) testing_support::write_bytes(own / file.path, file.bytes);
        testing_support::write_bytes(own / "resourcepacks" / "Vashmorrow.zip", std::string(mc::carried_resource_pack()));
    }
    void record(std::string done_at, bool set_up_once, std::optional<std::string> pack_version = std::nullopt)
    {
        auto index = pack();
        mc::State state;
        state.pack_name = index.name;
        state.pack_version = pack_version.value_or(index.version_id);
        state.game = index.game_version;
        state.loader = index.loader_version;
        state.preset = "recommended";
        state.done_at = std::move(done_at);
        state.set_up_once = set_up_once;
        state.game_keys = true;
        ASSERT_TRUE(mc::write_setup_state(own, state).has_value());
    }
    // Everything a completed run of the current pack leaves.
    void complete_setup()
    {
        profile();
        loader();
        place_files();
        record("2026-12-17T08:00:00.000Z", true);
    }
};

}
