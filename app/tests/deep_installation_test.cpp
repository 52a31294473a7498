// An installation far below the 260 characters where Windows' old file calls and the C++ library's folder
// listing stop: a player's Documents taken over by a cloud drive, with letters outside ASCII, holds the
// game folder. It is listed, reported and tidied like any other.
#include "app/game.hpp"
#include "app/packs.hpp"

#include "status_fixtures.hpp"
#include "testing/os_file_bytes.hpp"

#include <gtest/gtest.h>


namespace {

namespace fs = std::filesystem;
using namespace status_fixtures;
using nlohmann::json;
using Names = std::vector<std::string>;

// Written through the file layer, which reaches any depth; the tests' usual helpers do not on Windows.
void put(os::Path const& path, std::string_view bytes)
{
    ASSERT_TRUE(os::create_folders(path.parent_path()));
    testing_support::write_through_os(path, bytes);
}

std::string zip_bytes(pack_fixtures::Entries const& entries)
{
    testing_support::TempDir scratch;
    pack_fixtures::write_zip(scratch / "made.zip", entries);
    return testing_support::read_bytes(scratch / "made.zip");
}

// A game folder more than 300 characters deep, removed with everything in it when the test ends.
struct DeepFolder {
    testing_support::TempDir const& dir;
    os::Path top = dir / "Users";
    os::Path game = dir / "Users/Zoë/OneDrive - Zoë's Company/Documents/Мои игры" / std::string(100, 'o')
        / std::string(100, 'p') / os::path_from_utf8("日本 .minecraft");

    explicit DeepFolder(testing_support::TempDir const& d)
        : dir(d)
    {
        EXPECT_GT(game.native().size() + std::string_view("/mods/a.jar").size(), 300u);
    }
    ~DeepFolder() { EXPECT_TRUE(os::remove_tree(top)); }
};

std::string fabric_jar(std::string const& id, std::string const& version, std::string const& name)
{
    return zip_bytes({ { "fabric.mod.json", fabric_json(id, version, name) } });
}

TEST(DeepInstallation, TheModsReportListsTheModsFolder)
{
    Rig rig;
    DeepFolder deep(rig.dir);
    rig.env.set("PANEL_GAME_DIR", os::path_to_utf8(deep.game));
    json profiles { { "profiles",
        { { "p1", { { "name", "Zoë's Fabric" }, { "lastVersionId", "fabric-loader-0.16.9-1.21.4" },
                      { "lastUsed", "2026-12-01T10:00:00.000Z" }, { "type", "custom" } } } } } };
    put(deep.game / "launcher_profiles.json", profiles.dump());
    auto const mods = deep.game / "mods";
    put(mods / os::path_from_utf8("Sodium Zoë.jar"), fabric_jar("sodium", "0.6.0", "Sodium"));
    put(mods / os::path_from_utf8("日本-extra.jar.DISABLED"), fabric_jar("extra", "1.2", "Мои Extra"));
    put(mods / "notes.txt", "not a mod");
    ASSERT_TRUE(os::create_folders(mods / "folder.jar"));

    auto report = rig.task("mods_report");
    EXPECT_EQ(report["installation"]["name"], "Zoë's Fabric");
    EXPECT_EQ(report["folder"], true);
    Names rows;
    for (auto const& row : report["mods"])
        rows.push_back(row["name"].get<std::string>() + "|" + row["version"].get<std::string>() + "|"
            + (row["disabled"].get<bool>() ? "off" : "on"));
    // Names and versions come from inside the jars, read at that depth.
    EXPECT_EQ(rows, (Names { "Sodium|0.6.0|on", "Мои Extra|1.2|off" })) << report.dump();
}

TEST(DeepInstallation, XrayPacksAreFoundAndMovedAside)
{
    testing_support::TempDir dir;
    DeepFolder deep(dir);
    auto const packs = deep.game / "resourcepacks";
    auto const aside = deep.game / std::string(app::switched_off_folder);
    std::string const xray = zip_bytes(clear_stone_pack());
    put(packs / os::path_from_utf8("Zoë Xray.zip"), xray);
    for (auto const& [name, bytes] : clear_stone_pack())
        put(packs / os::path_from_utf8("Мои clear.beta") / os::path_from_utf8(name), bytes);
    put(packs / "Faithful.zip", zip_bytes({ { "pack.mcmeta", pack_fixtures::pack_meta() } }));
    // Its own name is taken aside: the move goes on to the next number.
    put(aside / os::path_from_utf8("Zoë Xray.zip"), "older");

    auto report = app::run_xray_check(app::XrayInput { std::nullopt, deep.game, std::nullopt, false });
    EXPECT_EQ(report.switchedOff, (Names { "Zoë Xray.zip", "Мои clear.beta" }));
    EXPECT_EQ(report.waiting, Names {});

    EXPECT_EQ(testing_support::read_through_os(aside / os::path_from_utf8("Zoë Xray (2).zip")), xray);
    EXPECT_EQ(testing_support::read_through_os(aside / os::path_from_utf8("Zoë Xray.zip")), "older");
    EXPECT_EQ(os::name_kind(aside / os::path_from_utf8("Мои clear.beta")), os::FileKind::Directory);
    EXPECT_EQ(testing_support::read_through_os(aside / os::path_from_utf8("Мои clear.beta") / "pack.mcmeta"), pack_fixtures::pack_meta());
    for (auto name : { "Zoë Xray.zip", "Мои clear.beta" })
        EXPECT_EQ(os::name_kind(packs / os::path_from_utf8(name)).error().kind, os::ErrorKind::NotFound) << name;
    EXPECT_EQ(os::name_kind(packs / "Faithful.zip"), os::FileKind::Regular);
}

}
