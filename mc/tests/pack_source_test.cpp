/*
 * Checks how a pack manifest is put together from an optional pack.json in a config folder, the
 * index carried with the program and the carried community resource pack. The tests put a
 * pack.json into a temporary folder, go through load and look at the files, version id and warning
 * that come back. A usable pack.json replaces the carried index, a refused one leaves a warning,
 * and an oversized one is passed over without a warning; in the last two cases the carried index
 * is used. The final test compares the carried data with the resource files on disk.
 */
#include "mc/pack_source.hpp"

#include "text/json.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

using Json = nlohmann::json;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// Builds an index the parser accepts, with entries told apart by the number in their path. They
// share one hash, because two entries may have the same content but not the same path.
Json players_index(std::size_t files)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < files; ++i) {
        std::string const path = "mods/own-" + std::to_string(i) + ".jar";
        list.push_back(Json { { "path", path }, { "hashes", { { "sha512", std::string(128, 'c') } } },
            { "downloads", { "https://cdn.modrinth.com/data/x/" + path } }, { "fileSize", 10 } });
    }
    return Json { { "formatVersion", 1 }, { "game", "minecraft" }, { "versionId", "own-1" },
        { "dependencies", { { "minecraft", "26.3" }, { "fabric-loader", "0.20.1" } } }, { "files", list } };
}

mc::PackManifest load(std::optional<os::Path> const& config)
{
    auto manifest = mc::load_pack_manifest(config);
    EXPECT_TRUE(manifest) << manifest.error();
    // A failed load has been recorded by the expectation above; the empty manifest avoids reading
    // a value that is not there.
    return manifest ? std::move(*manifest) : mc::PackManifest {};
}

// Counted from the carried index itself, so the expected numbers below follow when the sample pack
// changes.
std::size_t carried_files() { return mc::parse_pack_index(mc::carried_pack_index())->files.size(); }

}

TEST(PackSource, WithoutPackJsonTheCarriedIndexGainsTheCommunityPack)
{
    TempDir config;
    // No config folder at all and a folder without pack.json must lead to the same manifest.
    for (auto const& folder : { std::optional<os::Path> {}, std::optional<os::Path> { config.path() } }) {
        auto manifest = load(folder);
        EXPECT_FALSE(manifest.warning);
        auto const& files = manifest.index.files;
        ASSERT_EQ(files.size(), carried_files() + 1);
        auto const community = mc::carried_resource_pack();
        EXPECT_EQ(files.back(),
            (mc::PackFile { "resourcepacks/Vashmorrow.zip", mc::file_sha512(community), "bundled:Vashmorrow.zip", community.size() }));
        EXPECT_TRUE(std::regex_match(manifest.index.version_id, std::regex("26\\.11\\.19\\+[0-9a-f]{8}")));
        // The suffix is the first 8 hex digits of the community pack's hash, so a changed zip
        // gives a different version id even when the index stays the same.
        EXPECT_EQ(manifest.index.version_id, "26.11.19+" + mc::file_sha512(community).substr(0, 8));
        EXPECT_EQ(manifest.index.game_version, "26.3");
        EXPECT_EQ(manifest.index.loader_version, "0.20.1");
    }
}

TEST(PackSource, PlayersPackJsonTakesThePlaceOfTheCarriedIndex)
{
    TempDir config;
    write_bytes(config / "pack.json", text::dump_json(players_index(200)));
    auto manifest = load(config.path());
    EXPECT_FALSE(manifest.warning);
    // The limit of 200 holds for the document; the community pack still comes on top.
    ASSERT_EQ(manifest.index.files.size(), 201u);
    EXPECT_EQ(manifest.index.files.front().path, "mods/own-0.jar");
    EXPECT_EQ(manifest.index.files.back().path, "resourcepacks/Vashmorrow.zip");
    // The suffix goes onto a player's version id too, because the community pack was added to that
    // index.
    EXPECT_TRUE(manifest.index.version_id.starts_with("own-1+"));
}

TEST(PackSource, AnIndexListingTheCommunityPackKeepsItsOwnEntry)
{
    TempDir config;
    Json document = players_index(2);
    // The path differs from the community pack's own in letter case alone and must still count as
    // the same file. Nothing is added then: the list stays at 2, the entry keeps its hash of 'c's
    // and the version id gets no suffix.
    document["files"][1]["path"] = "resourcepacks/VASHMORROW.zip";
    write_bytes(config / "pack.json", text::dump_json(document));
    auto manifest = load(config.path());
    ASSERT_EQ(manifest.index.files.size(), 2u);
    EXPECT_EQ(manifest.index.files[1].path, "resourcepacks/VASHMORROW.zip");
    EXPECT_EQ(manifest.index.files[1].sha512, std::string(128, 'c'));
    EXPECT_EQ(manifest.index.version_id, "own-1");
}

TEST(PackSource, ARefusedPackJsonIsLoggedAndTheCarriedIndexUsed)
{
    struct Case {
        std::string content;
        std::string warning;
    };
    // The three contents fail at different checks: syntax, the number of entries (201 is one over
    // the limit) and the path. The third entry has no hashes, size or downloads either, so its
    // warning also shows that the path is judged first.
    Case const cases[] = {
        { "not json", "setup: pack.json in the config folder is not used: the mod list cannot be used: it is not JSON" },
        { text::dump_json(players_index(201)),
            "setup: pack.json in the config folder is not used: the mod list cannot be used: it lists too many files" },
        { R"({"formatVersion": 1, "game": "minecraft", "dependencies": {"minecraft": "26.3", "fabric-loader": "0.20.1"},
             "files": [{"path": "mods/../../x.jar"}]})",
            "setup: pack.json in the config folder is not used: the mod list cannot be used: mods/../../x.jar is not a "
            "place a pack may write to" },
    };
    for (auto const& c : cases) {
        TempDir config;
        write_bytes(config / "pack.json", c.content);
        auto manifest = load(config.path());
        EXPECT_EQ(manifest.warning, c.warning);
        EXPECT_EQ(manifest.index.files.size(), carried_files() + 1);
        EXPECT_EQ(testing_support::read_bytes(config / "pack.json"), c.content); // the player's file stays as it is
    }
}

TEST(PackSource, PackJsonIsReadUpToOneMebibyteAndSilentlyPassedOverBeyond)
{
    TempDir config;
    std::string text = text::dump_json(players_index(1));
    // Spaces put in just before the last character keep the JSON valid and bring it to exactly
    // 1'048'576 bytes, the largest size still read.
    text.insert(text.size() - 1, 1'048'576 - text.size(), ' ');
    ASSERT_EQ(text.size(), 1'048'576u);
    write_bytes(config / "pack.json", text);
    EXPECT_EQ(load(config.path()).index.files.front().path, "mods/own-0.jar");

    // One byte more and the carried index is used, with no warning, unlike a file that was read
    // and refused.
    write_bytes(config / "pack.json", text + " ");
    auto manifest = load(config.path());
    EXPECT_FALSE(manifest.warning);
    EXPECT_EQ(manifest.index.files.size(), carried_files() + 1);

    // The file has to go first, since a directory cannot be created under a name that is taken. A
    // directory called pack.json is treated as if there were no file.
    std::filesystem::remove(config / "pack.json");
    std::filesystem::create_directory(config / "pack.json");
    manifest = load(config.path());
    EXPECT_FALSE(manifest.warning);
    EXPECT_EQ(manifest.index.files.size(), carried_files() + 1);
}

// The carried index is a sample made by a generator; every size and hash in it must be true of the
// sample files beside it, or a setup from it would fail as damaged.
TEST(PackSource, EveryCarriedFileHasTheBytesTheIndexPromises)
{
    auto const index = mc::parse_pack_index(mc::carried_pack_index());
    ASSERT_TRUE(index) << index.error().text();
    os::Path const sample = os::path_from_utf8(PANEL_RESOURCES_DIR) / "sample-pack";
    for (auto const& file : index->files)
        EXPECT_EQ(mc::pack_file_state(sample, file), mc::PackFileState::Present) << file.path;
    // Both carried blobs must equal their resource files byte for byte, so a change to one side
    // alone fails here.
    EXPECT_EQ(mc::carried_pack_index(), testing_support::read_bytes(os::path_from_utf8(PANEL_RESOURCES_DIR) / "pack-index.json"));
    EXPECT_EQ(mc::carried_resource_pack(), testing_support::read_bytes(os::path_from_utf8(PANEL_RESOURCES_DIR) / "Vashmorrow.zip"));
}
