/*
 * Runs the mods_report task against scratch folders and compares the JSON it answers with. A test
 * fills a Rig with jars, launcher profiles and, where a comparison is wanted, server.json or
 * pack.json, and then calls rig.task. The profile used last decides which installation's mods
 * folder is read; without one it is the folder inside the game folder. Rows come back sorted by
 * file name, and the pack section sorts the wanted mods into present, missing, disabled and
 * different. Several checks compare dumped text, so key order and list order are part of what they
 * hold fixed.
 */
#include "app/game.hpp"

#include "status_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace status_fixtures;
using nlohmann::json;

// Gives a jar's bytes, so that one content can go both into a pack index and into a mods folder.
// The zip is written to a temporary file, read back and removed. The file's name varies with the
// process id alone, so calls in sequence reuse it, while two threads calling at once would
// overwrite each other's jar.
std::string jar_of(std::string const& id, std::string const& version, std::string const& name = "",
    json extra = json::object())
{
    auto path = fs::temp_directory_path() / ("jar-" + std::to_string(::getpid()) + ".jar");
    pack_fixtures::write_zip(path, { { "fabric.mod.json", fabric_json(id, version, name, extra) } });
    auto bytes = testing_support::read_bytes(path);
    fs::remove(path);
    return bytes;
}

// Writes the jar straight under the given file name, so a test chooses the file's spelling
// (`Sodium.JAR`, `lithium.jar.disabled`) apart from the id, version and name inside it.
void put_fabric(fs::path const& mods, std::string const& file, std::string const& id, std::string const& version,
    std::string const& name = "", json extra = json::object())
{
    write_jar(mods / file, { { "fabric.mod.json", fabric_json(id, version, name, extra) } });
}

// "name|version|ours|disabled" for each row, in order.
std::vector<std::string> rows(json const& report)
{
    std::vector<std::string> out;
    // get<bool>() and get<std::string>() throw on a value of another type, so a null in a row
    // fails the test instead of passing as text. A jar that is not ours and is switched on reads
    // `Alpha|1|-|on`.
    for (auto const& row : report["mods"])
        out.push_back(row["name"].get<std::string>() + "|" + row["version"].get<std::string>() + "|"
            + (row["ours"].get<bool>() ? "ours" : "-") + "|" + (row["disabled"].get<bool>() ? "off" : "on"));
    return out;
}

// The sort key is the file name in lower case, not the display name: `Sodium` would come before
// `Sodium Extra`, yet `sodium-extra.jar.disabled` goes ahead of `sodium.jar`. The endings .JAR and
// .jar.DISABLED count like their lower-case forms, the second one as switched off.
TEST(ModsReport, ListsJarsOfAnyCaseAndSortsByLowerCasedName)
{
    Rig rig;
    auto mods = rig.game / "mods";
    put_fabric(mods, "Sodium.JAR", "sodium", "0.6.0", "Sodium");
    put_fabric(mods, "sodium-extra.jar.DISABLED", "sodium-extra", "0.5.1", "Sodium Extra");
    put_fabric(mods, "Zoomify.jar", "zoomify", "2.1", "Zoomify");
    put_fabric(mods, "alpha.jar", "alpha", "1", "Alpha");
    write_bytes(mods / "readme.txt", "not a mod");
    // A folder is no mod even when its name ends in .jar; neither it nor readme.txt may add a row
    // or a problem.
    fs::create_directories(mods / "extra.jar");
    auto report = rig.task("mods_report");
    EXPECT_EQ(report["installation"], nullptr); // no profile list
    EXPECT_EQ(report["folder"], true);
    // "sodium-" sorts before "sodium." by its bytes.
    EXPECT_EQ(rows(report), (std::vector<std::string> { "Alpha|1|-|on", "Sodium Extra|0.5.1|-|off",
                                "Sodium|0.6.0|-|on", "Zoomify|2.1|-|on" }));
    EXPECT_EQ(report["problems"], json::array());
}

// Windows' folders cannot hold names that differ only in letter case.
#ifndef _WIN32
TEST(ModsReport, NamesDifferingOnlyInCaseKeepTheListingOrder)
{
    Rig rig;
    auto mods = rig.game / "mods";
    for (auto name : { "MOD.jar", "mod.jar", "Mod.jar", "mOd.jar" })
        put_fabric(mods, name, "m", "1", name);
    // The four names are equal once lower-cased, so the sort has nothing to order them by and must
    // leave them as the folder lists them. That order depends on the file system, so the
    // expectation is read from the folder at run time. The file name doubles as the display name,
    // which lets the rows tell the jars apart.
    std::vector<std::string> listed;
    for (auto const& entry : fs::directory_iterator(mods))
        listed.push_back(entry.path().filename().string() + "|1|-|on");
    EXPECT_EQ(rows(rig.task("mods_report")), listed);
}
#endif

// The loader and the game version are both read out of the version id:
// `fabric-loader-0.16.9-1.21.4` gives Fabric and 1.21.4. An id that does not spell out a game
// version, such as `neoforge-21.1.77`, gives null. The profile's name is trimmed, and the version
// id stands in when a name of blanks leaves nothing.
TEST(ModsReport, InstallationNamesAndLoaders)
{
    struct Case {
        std::string name, version;
        std::string want_name, want_loader;
        json want_game;
    } const cases[] = {
        { " My Fabric ", "fabric-loader-0.16.9-1.21.4", "My Fabric", "Fabric", "1.21.4" },
        { "   ", "fabric-loader-0.16.9-1.21.4", "fabric-loader-0.16.9-1.21.4", "Fabric", "1.21.4" },
        { "", "quilt-loader-0.26.0-1.21.1", "quilt-loader-0.26.0-1.21.1", "Quilt", "1.21.1" },
        { "Forge", "1.20.1-forge-47.2.0", "Forge", "Forge", "1.20.1" },
        { "Neo", "neoforge-21.1.77", "Neo", "NeoForge", nullptr },
        { "Plain", "1.21.4", "Plain", "No mod loader", "1.21.4" },
        { "Odd", "my own pack", "Odd", "Unknown loader", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version);
        Rig rig;
        write_profiles(rig.game, { { "p", c.name, c.version, "2026-01-01", std::nullopt } });
        auto report = rig.task("mods_report");
        // ordered_json keeps name, loader and gameVersion in this order, where plain json would
        // sort the keys, so the text comparison also checks the order of the answer's fields.
        EXPECT_EQ(report["installation"].dump(),
            nlohmann::ordered_json({ { "name", c.want_name }, { "loader", c.want_loader }, { "gameVersion", c.want_game } }).dump());
        // No mods folder was made for the profile, so an installation can be reported beside a
        // missing folder.
        EXPECT_EQ(report["folder"], false);
    }
}

// The seven wanted mods divide into 3 present, 2 missing, 1 disabled and 1 different. Iris is
// wanted in no particular version, and Fabric API 0.110.0 meets `>=0.100`. Weird counts as present
// because its installed version cannot be compared with 1.0. Lithium has the wanted version but is
// switched off, so it goes under disabled and not under present.
TEST(ModsReport, ComparedWithTheServersList)
{
    Rig rig;
    auto mods = rig.own / "mods";
    write_profiles(rig.game, { fabric_profile(rig.own) });
    put_fabric(mods, "sodium-0.6.0.jar", "sodium", "0.6.0", "Sodium");
    put_fabric(mods, "iris.jar", "iris", "1.8.0", "Iris Shaders");
    put_fabric(mods, "lithium.jar.disabled", "lithium", "0.14", "Lithium");
    // The jar's own id differs from the wanted `fabric-api`; the match comes through its
    // `provides` list.
    put_fabric(mods, "fabric-api.jar", "fabric-api-bundle", "0.110.0", "Fabric API", { { "provides", { "fabric-api" } } });
    put_fabric(mods, "weird.jar", "weird", "not a version", "Weird");
    put_fabric(mods, "other.jar", "other", "1.0", "Other");
    // This file names no mod, so the row falls back to the jar's file name without its ending and
    // to an empty version.
    write_jar(mods / "forgemod.jar", { { "META-INF/mods.toml", "modLoader=\"javafml\"" } });
    write_bytes(rig.config / "server.json", json { { "pack",
        json::array({ { { "id", "sodium" }, { "name", "Sodium" }, { "version", "0.7.2" } },
            { { "id", "iris" }, { "name", "Iris Shaders" } }, { { "id", "lithium" }, { "name", "Lithium" }, { "version", "0.14" } },
            { { "id", "voicechat" }, { "name", "Simple Voice Chat" } }, { { "id", "fabric-api" }, { "name", "" }, { "version", ">=0.100" } },
            { { "id", "weird" }, { "name", "Weird" }, { "version", "1.0" } }, { { "id", "cloth-config" }, { "name", "" } } }) } }
                                                 .dump());
    // A pack index for this very installation is there too, but the server's list takes precedence.
    write_pack_json(rig.config, { { "mods/other.jar", "x" } });
    auto report = rig.task("mods_report");
    EXPECT_EQ(report["pack"].dump(),
        R"({"total":7,"present":3,"missing":["Simple Voice Chat","Cloth Config"],"disabled":["Lithium"],)"
        R"("different":[{"name":"Sodium","have":"0.6.0","want":"0.7.2"}]})");
    EXPECT_EQ(rows(report), (std::vector<std::string> { "Fabric API|0.110.0|ours|on", "forgemod||-|on",
                                "Iris Shaders|1.8.0|ours|on", "Lithium|0.14|ours|off", "Other|1.0|-|on",
                                "Sodium|0.6.0|ours|on", "Weird|not a version|ours|on" }));
}

// Against the pack index a mod is matched by path and bytes, not by id. Five of the six entries
// lie under mods/ and are counted; the shader pack is not. changed.jar holds other bytes and
// counts as missing, though its row is still ours. Names in the pack section are file names with
// one ending removed, so `gone.jar.JAR` becomes `gone.jar`.
TEST(ModsReport, ComparedWithThePackIndexForTheSetupsOwnInstallation)
{
    Rig rig;
    auto mods = rig.own / "mods";
    auto sodium = jar_of("sodium", "0.6.0", "Sodium");
    auto iris = jar_of("iris", "1.8.0", "Iris Shaders");
    auto lithium = jar_of("lithium", "0.14", "Lithium");
    write_pack_json(rig.config, { { "mods/sodium.jar", sodium }, { "mods/iris.jar", iris }, { "mods/Lithium.jar", lithium },
                                    { "mods/changed.jar", "new bytes" }, { "mods/gone.jar.JAR", "gone" },
                                    { "shaderpacks/Shiny.zip", "shader" } });
    write_bytes(mods / "sodium.jar", sodium);
    write_bytes(mods / "iris.jar.disabled", iris);
    write_bytes(mods / "lithium.jar.disabled", lithium); // another letter case than the index
    write_bytes(mods / "changed.jar", jar_of("changed", "2", "Changed"));
    put_fabric(mods, "mine.jar", "mine", "1", "Mine");
    write_bytes(rig.own / "shaderpacks" / "Shiny.zip", "shader");

    // The index's Lithium.jar, switched off as lithium.jar.disabled: another file where names keep their
    // letter case, the same one on Windows.
#ifdef _WIN32
    char const* const own_pack
        = R"({"total":5,"present":1,"missing":["changed","gone.jar"],"disabled":["iris","Lithium"],"different":[]})";
#else
    // 1 present, 3 missing and 1 disabled make the 5. On Windows Lithium goes from missing to
    // disabled and the sum stays 5; its row is ours either way.
    char const* const own_pack
        = R"({"total":5,"present":1,"missing":["Lithium","changed","gone.jar"],"disabled":["iris"],"different":[]})";
#endif
    for (auto const& [what, dir, pack, want_rows] : {
             // The braced list needs elements of one type, so both folders are optional paths and
             // both row lists are vectors of strings.
             std::tuple { "the setup's own installation", std::optional(rig.own),
                 own_pack,
                 std::vector<std::string> { "Changed|2|ours|on", "Iris Shaders|1.8.0|ours|off", "Lithium|0.14|ours|off",
                     "Mine|1|-|on", "Sodium|0.6.0|ours|on" } },
             // The folder spelled another way is the same installation.
             std::tuple { "the same folder with a trailing separator", std::optional(fs::path(rig.own.string() + "/./")),
                 own_pack,
                 std::vector<std::string> { "Changed|2|ours|on", "Iris Shaders|1.8.0|ours|off", "Lithium|0.14|ours|off",
                     "Mine|1|-|on", "Sodium|0.6.0|ours|on" } },
         }) {
        SCOPED_TRACE(what);
        write_profiles(rig.game, { fabric_profile(dir) });
        auto report = rig.task("mods_report");
        EXPECT_EQ(report["pack"].dump(), pack);
        EXPECT_EQ(rows(report), want_rows);
    }

    // Another installation used last: the pack index says nothing about it.
    fs::create_directories(rig.dir / "other");
    // fs::copy makes just the last folder of the target, so `other` has to exist first. The jars
    // are the same as before, so the rows lose `ours` through the change of installation alone.
    fs::copy(mods, rig.dir / "other" / "mods");
    write_profiles(rig.game, { fabric_profile(rig.dir / "other") });
    auto report = rig.task("mods_report");
    EXPECT_EQ(report["pack"].dump(), R"({"total":0,"present":0,"missing":[],"disabled":[],"different":[]})");
    for (auto const& row : report["mods"])
        EXPECT_EQ(row["ours"], false) << row;
}

// None of these cases is an error for the caller: the report still comes back, with folder false
// and empty lists. A profile with a version is enough to name an installation; a list that cannot
// be parsed, or whose profile has no version, names none.
TEST(ModsReport, FolderMissingOrUnreadable)
{
    struct Case {
        char const* what;
        std::function<void(Rig&)> arrange;
        bool installation;
    };
    Case const cases[] = {
        { "no mods folder", [](Rig& rig) { write_profiles(rig.game, { fabric_profile(std::nullopt) }); }, true },
        { "mods is a file",
            [](Rig& rig) {
                write_profiles(rig.game, { fabric_profile(std::nullopt) });
                write_bytes(rig.game / "mods", "a file");
            },
            true },
        { "the launcher's list is not JSON", [](Rig& rig) { write_bytes(rig.game / "launcher_profiles.json", "{\"profiles\":"); }, false },
        { "no profile with a version",
            [](Rig& rig) { write_bytes(rig.game / "launcher_profiles.json", R"({"profiles":{"a":{"name":"x"}}})"); }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.arrange(rig);
        auto report = rig.task("mods_report");
        EXPECT_EQ(report["installation"].is_object(), c.installation);
        EXPECT_EQ(report["folder"], false);
        EXPECT_EQ(report["mods"], json::array());
        EXPECT_EQ(report["problems"], json::array());
    }
    // With no game folder at all the report is the empty one.
    Rig rig;
    // Without either variable no game folder can be found. The task's answer is held against
    // empty_mods_report() and that against fixed text, so the two cannot drift apart.
    rig.env.set("PANEL_GAME_DIR", std::nullopt);
    rig.env.set("APPDATA", std::nullopt);
    EXPECT_EQ(rig.task("mods_report").dump(), app::empty_mods_report().dump());
    EXPECT_EQ(app::empty_mods_report().dump(),
        R"({"installation":null,"folder":false,"mods":[],"pack":{"total":0,"present":0,"missing":[],"disabled":[],"different":[]},"problems":[]})");
}

TEST(ModsReport, WholeAnswer)
{
    Rig rig;
    auto mods = rig.own / "mods";
    // The answer names `My Fabric`, so `Older` must not be taken for the profile used last.
    write_profiles(rig.game, { fabric_profile(rig.own),
                                 { "p0", "Older", "1.21.4", "2026-11-01T10:00:00.000Z", std::nullopt } });
    put_fabric(mods, "sodium.jar", "sodium", "0.6.0", "Sodium");
    // The two dependencies fail in different ways and give two problems: Sodium is there, but
    // 0.6.0 is below 0.7.0, and Fabric API is absent. Simple Voice Chat, missing from the server's
    // list, shows up under pack and adds no problem.
    put_fabric(mods, "iris.jar", "iris", "1.8.0", "Iris Shaders", { { "depends", { { "sodium", ">=0.7.0" }, { "fabric-api", ">=0.130.0" } } } });
    // A jar that cannot be read keeps its row, under the file's name and with an empty version,
    // and adds a problem of its own.
    write_bytes(mods / "broken.jar", "not a zip");
    write_bytes(rig.config / "server.json",
        R"({"pack":[{"id":"sodium","name":"Sodium","version":"0.7.2"},{"id":"voicechat","name":"Simple Voice Chat"}]})");
    EXPECT_EQ(rig.task("mods_report").dump(),
        R"({"installation":{"name":"My Fabric","loader":"Fabric","gameVersion":"1.21.4"},"folder":true,"mods":[)"
        R"({"name":"broken","version":"","ours":false,"disabled":false},)"
        R"({"name":"Iris Shaders","version":"1.8.0","ours":false,"disabled":false},)"
        R"({"name":"Sodium","version":"0.6.0","ours":true,"disabled":false}],)"
        R"("pack":{"total":2,"present":0,"missing":["Simple Voice Chat"],"disabled":[],)"
        R"("different":[{"name":"Sodium","have":"0.6.0","want":"0.7.2"}]},"problems":[)"
        R"({"level":"stops","title":"Fabric API is missing","fix":"Needed by Iris Shaders. Add version 0.130.0 or newer to the mods folder.","mods":["Iris Shaders"]},)"
        R"({"level":"stops","title":"Iris Shaders needs Sodium 0.7.0 or newer, but 0.6.0 is installed","fix":"Update Sodium or Iris Shaders so the versions fit each other.","mods":["Iris Shaders","Sodium"]},)"
        R"({"level":"stops","title":"broken.jar is damaged and cannot be read","fix":"Download it again and replace the file.","mods":["broken"]}]})");
}

}
