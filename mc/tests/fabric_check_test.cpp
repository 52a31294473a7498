// The strict check of the Fabric loader's version file, its path in the game folder and the test of an
// installed file.
#include "mc/fabric.hpp"

#include "fabric_answer.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using nlohmann::json;
using testing_support::TempDir;
using testing_support::write_bytes;
using namespace fabric_answer_fixture;

TEST(LoaderProfile, RefusalsInTheOrderTheCheckFindsThem)
{
    std::string const refused = "Fabric's answer is not a version file: ";
    struct Case {
        char const* what;
        std::string bytes;
        std::string text;
    };
    Case const cases[] = {
        {"not JSON", "{\"id\":", refused + "not JSON"},
        {"trailing bytes", fabric_answer().dump() + " x", refused + "not JSON"},
        {"an array", "[]", refused + "not JSON"},
        {"nested past the cap", std::string(200, '[') + std::string(200, ']'), refused + "not JSON"},
        {"no id", with([](json& a) { a.erase("id"); }), refused + "it is for another version"},
        {"id a number", with([](json& a) { a["id"] = 1; }), refused + "it is for another version"},
        {"id for another game", with([](json& a) { a["id"] = "fabric-loader-0.16.5-1.21"; }),
            refused + "it is for another version"},
        {"no inheritsFrom", with([](json& a) { a.erase("inheritsFrom"); }), refused + "it builds on another game version"},
        {"inheritsFrom other", with([](json& a) { a["inheritsFrom"] = "1.21"; }),
            refused + "it builds on another game version"},
        {"mainClass one byte short", with([](json& a) { a["mainClass"] = "net.fabricmc.loader"; }),
            refused + "it does not start Fabric's loader"},
        {"mainClass elsewhere", with([](json& a) { a["mainClass"] = "net.minecraft.client.main.Main"; }),
            refused + "it does not start Fabric's loader"},
        {"mainClass missing", with([](json& a) { a.erase("mainClass"); }), refused + "it does not start Fabric's loader"},
        {"downloads", with([](json& a) { a["downloads"] = json::object(); }), refused + "it brings downloads of its own"},
        {"logging", with([](json& a) { a["logging"] = nullptr; }), refused + "it brings downloads of its own"},
        {"assetIndex", with([](json& a) { a["assetIndex"] = 1; }), refused + "it brings downloads of its own"},
        {"assets", with([](json& a) { a["assets"] = "17"; }), refused + "it brings downloads of its own"},
        {"javaVersion", with([](json& a) { a["javaVersion"] = json::object(); }), refused + "it brings downloads of its own"},
        {"jar", with([](json& a) { a["jar"] = "1.21.1"; }), refused + "it brings downloads of its own"},
        {"minecraftArguments", with([](json& a) { a["minecraftArguments"] = ""; }),
            refused + "it brings downloads of its own"},
        {"no libraries", with([](json& a) { a.erase("libraries"); }), refused + "it lists no libraries"},
        {"libraries an object", with([](json& a) { a["libraries"] = json::object(); }), refused + "it lists no libraries"},
        {"maven root without the slash", with([](json& a) { a["libraries"][0]["url"] = "https://maven.fabricmc.net"; }),
            refused + "it takes a library from somewhere else"},
        {"maven over http", with([](json& a) { a["libraries"][0]["url"] = "http://maven.fabricmc.net/"; }),
            refused + "it takes a library from somewhere else"},
        {"library with rules", with([](json& a) { a["libraries"][1]["rules"] = json::array(); }),
            refused + "it takes a library from somewhere else"},
        {"arguments an array", with([](json& a) { a["arguments"] = json::array(); }),
            refused + "its arguments are not in Fabric's form"},
        {"game arguments", with([](json& a) { a["arguments"]["game"] = {"--demo"}; }),
            refused + "it passes arguments to the game"},
        {"game arguments an object", with([](json& a) { a["arguments"]["game"] = json::object(); }),
            refused + "it passes arguments to the game"},
        {"heap size", with([](json& a) { a["arguments"]["jvm"].push_back("-Xmx8G"); }),
            refused + "it passes Java more than plain settings"},
        {"jvm not strings", with([](json& a) { a["arguments"]["jvm"].push_back(json{{"rules", 1}}); }),
            refused + "it passes Java more than plain settings"},
        {"jvm a string", with([](json& a) { a["arguments"]["jvm"] = "-Dx=1"; }),
            refused + "it passes Java more than plain settings"},
        {"runs a command when out of memory",
            with([](json& a) { a["arguments"]["jvm"].push_back("-XX:OnOutOfMemoryError=calc.exe"); }),
            refused + "it passes Java more than plain settings"},
        {"runs a command on a crash", with([](json& a) { a["arguments"]["jvm"].push_back("-XX:OnError=cmd /c x"); }),
            refused + "it passes Java more than plain settings"},
        {"options from a file", with([](json& a) { a["arguments"]["jvm"].push_back("-XX:Flags=C:/x/flags"); }),
            refused + "it passes Java more than plain settings"},
        {"options file", with([](json& a) { a["arguments"]["jvm"].push_back("-XX:VMOptionsFile=x.txt"); }),
            refused + "it passes Java more than plain settings"},
        // A setting whose value names a path, a share or an address can make Java load or send something.
        {"setting naming a path", with([](json& a) { a["arguments"]["jvm"].push_back("-Dlog4j.configurationFile=/tmp/x.xml"); }),
            refused + "it passes Java more than plain settings"},
        {"setting naming a relative path", with([](json& a) { a["arguments"]["jvm"].push_back("-Djava.library.path=natives/x"); }),
            refused + "it passes Java more than plain settings"},
        {"setting naming a drive", with([](json& a) { a["arguments"]["jvm"].push_back("-Dx=C:\\evil"); }),
            refused + "it passes Java more than plain settings"},
        {"setting naming a share", with([](json& a) { a["arguments"]["jvm"].push_back("-Dx=\\\\host\\share"); }),
            refused + "it passes Java more than plain settings"},
        {"setting naming an address", with([](json& a) { a["arguments"]["jvm"].push_back("-Djava.rmi.server.codebase=http:x"); }),
            refused + "it passes Java more than plain settings"},
        {"setting naming a file address", with([](json& a) { a["arguments"]["jvm"].push_back("-Dx=file:evil.jar"); }),
            refused + "it passes Java more than plain settings"},
        {"setting naming the home folder", with([](json& a) { a["arguments"]["jvm"].push_back("-Dx=~"); }),
            refused + "it passes Java more than plain settings"},
        // The first failure in the order wins: a wrong id before the downloads of its own.
        {"first failure wins", with([](json& a) {
             a["id"] = "x";
             a["downloads"] = json::object();
         }),
            refused + "it is for another version"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_text(c.bytes), c.text) << c.what;
}

TEST(LoaderProfile, PassesFabricsOwnForms)
{
    struct Case {
        char const* what;
        std::string bytes;
    };
    Case const cases[] = {
        {"the service's answer", fabric_answer().dump(4)},
        {"mainClass exactly the prefix", with([](json& a) { a["mainClass"] = "net.fabricmc.loader."; })},
        {"no libraries listed", with([](json& a) { a["libraries"] = json::array(); })},
        {"no arguments", with([](json& a) { a.erase("arguments"); })},
        {"empty arguments", with([](json& a) { a["arguments"] = json::object(); })},
        {"plain -XX settings", with([](json& a) { a["arguments"]["jvm"] = {"-XX:+UseG1GC", "-XX:", "-D"}; })},
        {"plain -D settings", with([](json& a) {
             a["arguments"]["jvm"] = {"-DFabricMcEmu= net.minecraft.client.main.Main ", "-Dfabric.debug=true", "-Dx=1.5",
                 "-Dflag", "-Dx=", "-Dx=a=b", "-Dx=9:30"};
         })},
        {"unknown keys pass", with([](json& a) { a["comment"] = {1, 2, {{"downloads", true}}}; })},
        {"white space after", fabric_answer().dump() + " \r\n\t"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_text(c.bytes), "passes") << c.what;
}

TEST(LoaderProfile, VersionNamesAreCheckedFirstLoaderBeforeGame)
{
    std::string answer = fabric_answer().dump();
    EXPECT_EQ(error_text(answer, "1.21.1", "../x"), "../x is not a version name");
    EXPECT_EQ(error_text(answer, "a/b", "../x"), "../x is not a version name");
    EXPECT_EQ(error_text(answer, "a/b", "0.16.5"), "a/b is not a version name");
    EXPECT_EQ(error_text(answer, "", "0.16.5"), " is not a version name");
    EXPECT_EQ(error_text(answer, "26.3", "0.20.1"), "Fabric's answer is not a version file: it is for another version");
}

TEST(LoaderProfile, IdentifiesTheVersionAsFabricNamesIt)
{
    json answer = fabric_answer();
    answer["id"] = "fabric-loader-0.20.1-26.3";
    answer["inheritsFrom"] = "26.3";
    auto checked = mc::check_loader_profile(answer.dump(), "26.3", "0.20.1");
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->id, "fabric-loader-0.20.1-26.3");
    EXPECT_EQ(error_text(answer.dump(), "26.2", "0.20.1"),
        "Fabric's answer is not a version file: it is for another version");
}

TEST(LoaderProfile, WrittenCompactWithKeysInByteOrder)
{
    std::string answer = R"({
        "mainClass" : "net.fabricmc.loader.impl.launch.knot.KnotClient",
        "libraries" : [ { "url" : "https://maven.fabricmc.net/", "name" : "a:b:1", "size" : 10 } ],
        "inheritsFrom" : "1.21.1",
        "id" : "fabric-loader-0.16.5-1.21.1",
        "Zed" : 1.5,
        "arguments" : { "jvm" : [ "-Da=b c" ], "game" : [ ] }
    })";
    auto checked = mc::check_loader_profile(answer, game, loader);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->text,
        R"({"Zed":1.5,"arguments":{"game":[],"jvm":["-Da=b c"]},"id":"fabric-loader-0.16.5-1.21.1",)"
        R"("inheritsFrom":"1.21.1","libraries":[{"name":"a:b:1","size":10,"url":"https://maven.fabricmc.net/"}],)"
        R"("mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient"})");
}

TEST(LibraryUrl, OnlyFabricsMavenWithoutDownloadsOrRules)
{
    std::string const root = "https://maven.fabricmc.net/";
    EXPECT_EQ(root.size(), 27u);
    struct Case {
        json entry;
        bool passes;
    };
    Case const cases[] = {
        {{{"name", "a:b:1"}, {"url", root}}, true},
        {{{"name", "a:b:1"}, {"url", root}, {"sha1", "x"}, {"md5", "y"}}, true},
        {{{"name", ""}, {"url", root}}, true},
        {json::object(), false},
        {json::array(), false},
        {"a:b:1", false},
        {{{"url", root}}, false},
        {{{"name", 1}, {"url", root}}, false},
        {{{"name", "a:b:1"}}, false},
        {{{"name", "a:b:1"}, {"url", "https://maven.fabricmc.net"}}, false},
        {{{"name", "a:b:1"}, {"url", "https://MAVEN.fabricmc.net/"}}, false},
        {{{"name", "a:b:1"}, {"url", "https://maven.fabricmc.net/x/"}}, false},
        {{{"name", "a:b:1"}, {"url", "https://libraries.minecraft.net/"}}, false},
        {{{"name", "a:b:1"}, {"url", root}, {"downloads", json::object()}}, false},
        {{{"name", "a:b:1"}, {"url", root}, {"natives", json::object()}}, false},
        {{{"name", "a:b:1"}, {"url", root}, {"extract", json::object()}}, false},
        {{{"name", "a:b:1"}, {"url", root}, {"rules", json::array()}}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::check_library_url(c.entry), c.passes) << c.entry.dump();
}

TEST(VersionFile, PathInTheGameFolder)
{
    EXPECT_EQ(mc::version_file_path("/g", id), os::Path("/g/versions/fabric-loader-0.16.5-1.21.1/fabric-loader-0.16.5-1.21.1.json"));
    EXPECT_EQ(mc::loader_profile_address(game, loader),
        "https://meta.fabricmc.net/v2/versions/loader/1.21.1/0.16.5/profile/json");
}

TEST(VersionFile, InstalledOnlyWhenValidAndWithinTheLimit)
{
    TempDir dir;
    auto path = mc::version_file_path(dir.path(), id);
    EXPECT_FALSE(mc::loader_version_installed(dir.path(), game, loader));

    std::filesystem::create_directories(path.parent_path());
    std::string valid = fabric_answer().dump();
    write_bytes(path, valid);
    EXPECT_TRUE(mc::loader_version_installed(dir.path(), game, loader));
    EXPECT_FALSE(mc::loader_version_installed(dir.path(), "1.21", loader));
    EXPECT_FALSE(mc::loader_version_installed(dir.path(), game, "../0.16.5"));

    std::string at_limit = valid + std::string(mc::loader_profile_limit - valid.size(), ' ');
    write_bytes(path, at_limit);
    EXPECT_TRUE(mc::loader_version_installed(dir.path(), game, loader));
    write_bytes(path, at_limit + " ");
    EXPECT_FALSE(mc::loader_version_installed(dir.path(), game, loader));

    write_bytes(path, with([](json& a) { a["downloads"] = 1; }));
    EXPECT_FALSE(mc::loader_version_installed(dir.path(), game, loader));

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(mc::loader_version_installed(dir.path(), game, loader));
}

}
