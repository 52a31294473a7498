// The Fabric loader's version file: the strict check, the file in the game folder, and the fetch through
// a real agent from an https server on loopback that stands in for Fabric's metadata service.
#include "mc/fabric.hpp"
#include "mc/safe_write.hpp"

#include "loopback.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using nlohmann::json;
using testing_support::TempDir;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::write_bytes;

constexpr char const* game = "1.21.1";
constexpr char const* loader = "0.16.5";
constexpr char const* id = "fabric-loader-0.16.5-1.21.1";

// An answer shaped like the service's own.
json fabric_answer()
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

std::string error_text(std::string_view bytes, std::string_view game_version = game,
    std::string_view loader_version = loader)
{
    auto checked = mc::check_loader_profile(bytes, game_version, loader_version);
    return checked ? std::string("passes") : mc::fabric_error_text(checked.error());
}

std::string with(std::function<void(json&)> const& change)
{
    json answer = fabric_answer();
    change(answer);
    return answer.dump();
}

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

// ---- fetching ------------------------------------------------------------------------------------------

class FabricFetch : public testing::Test {
protected:
    void SetUp() override
    {
        mc::init_http_client();
        for (char const* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            unsetenv(name);
        server.routes().Get(R"(/v2/versions/loader/([^/]+)/([^/]+)/profile/json)",
            [this](httplib::Request const& req, httplib::Response& res) {
                if (status != 200) {
                    res.status = status;
                    return;
                }
                res.set_content(answer, "application/json");
                (void)req;
            });
        server.start();
    }

    mc::DownloadAgent agent(std::vector<std::string> hosts = {std::string(mc::fabric_meta_host), "cdn.modrinth.com"})
    {
        mc::AgentTesting testing;
        testing.connect_limit = std::chrono::milliseconds(2000);
        testing.total_limit = std::chrono::milliseconds(5000);
        testing.trusted_ca_pem = certificate.pem();
        testing.connect_to = {server.connect_to(mc::fabric_meta_host)};
        return mc::new_download_agent("vashmorrow/1.0.1", std::move(hosts), testing);
    }

    std::string install_text(mc::HttpAgent& with_agent, std::string_view game_version = game,
        std::string_view loader_version = loader)
    {
        auto installed = mc::install_loader_version(dir.path(), game_version, loader_version, with_agent, {});
        return installed ? std::string("installed") : mc::fabric_error_text(installed.error());
    }

    loopback::Certificate certificate{{std::string(mc::fabric_meta_host)}};
    loopback::Server server{certificate};
    TempDir dir;
    std::string answer = fabric_answer().dump(2);
    int status = 200;
};

TEST_F(FabricFetch, WritesTheCheckedFileAndRemovesAnEmptyJar)
{
    auto path = mc::version_file_path(dir.path(), id);
    std::filesystem::create_directories(path.parent_path());
    auto jar = path.parent_path() / (std::string(id) + ".jar");
    write_bytes(jar, "");

    auto fabric = agent();
    EXPECT_EQ(install_text(fabric), "installed");
    EXPECT_EQ(read_bytes(path), fabric_answer().dump());
    EXPECT_FALSE(path_exists(jar));
    EXPECT_FALSE(path_exists(mc::append_to_file_name(path, ".setup-tmp")));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "/v2/versions/loader/1.21.1/0.16.5/profile/json");

    // A jar with content is the launcher's, and stays.
    write_bytes(jar, "PK");
    EXPECT_EQ(install_text(fabric), "installed");
    EXPECT_EQ(read_bytes(jar), "PK");
}

TEST_F(FabricFetch, FailuresWithoutAnInstalledFileStopTheStep)
{
    auto fabric = agent();
    std::string const download_failed = "the download server is busy or did not hand out the file. Try again in a few minutes";

    status = 404;
    EXPECT_EQ(install_text(fabric), download_failed);
    status = 200;

    answer = std::string(mc::loader_profile_limit + 1, ' ');
    EXPECT_EQ(install_text(fabric), "the download is bigger than it should be");

    answer = with([](json& a) { a["arguments"]["jvm"].push_back("-XX:OnOutOfMemoryError=calc.exe"); });
    EXPECT_EQ(install_text(fabric), "Fabric's answer is not a version file: it passes Java more than plain settings");

    EXPECT_EQ(install_text(fabric, "1.21.1", "x y"), "x y is not a version name");
    EXPECT_EQ(install_text(fabric, "..", "x y"), ".. is not a version name");

    // Names that are safe alone but too long together give no usable id.
    std::string long_game(60, '1');
    std::string long_loader(40, '2');
    answer = with([&](json& a) {
        a["id"] = mc::loader_version_id(long_game, long_loader);
        a["inheritsFrom"] = long_game;
    });
    EXPECT_EQ(install_text(fabric, long_game, long_loader), mc::loader_version_id(long_game, long_loader) + " is not a version name");

    auto unlisted = agent({"cdn.modrinth.com"});
    EXPECT_EQ(install_text(unlisted),
        "https://meta.fabricmc.net/v2/versions/loader/1.21.1/0.16.5/profile/json is not a place the setup downloads from");

    EXPECT_FALSE(path_exists(dir / "versions" / id));
}

TEST_F(FabricFetch, AnInstalledFileCarriesTheStepThroughAFailure)
{
    auto fabric = agent();
    ASSERT_EQ(install_text(fabric), "installed");
    auto path = mc::version_file_path(dir.path(), id);
    std::string before = read_bytes(path);

    status = 503; // the service does not hand the file out
    EXPECT_EQ(install_text(fabric), "installed");
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(server.requests().size(), 2u);

    write_bytes(path, "{}");
    EXPECT_EQ(install_text(fabric),
        "the download server is busy or did not hand out the file. Try again in a few minutes");
    EXPECT_EQ(read_bytes(path), "{}");
}

TEST_F(FabricFetch, WriteFailuresNameTheVersionAndLeaveNoTemporaryFile)
{
    auto fabric = agent();
    // A file where the version folder should be.
    std::filesystem::create_directories(dir / "versions");
    write_bytes(dir / "versions" / id, "not a folder");
    std::string text = install_text(fabric);
    EXPECT_TRUE(text.starts_with(std::string(id) + ": ")) << text;
    EXPECT_GT(text.size(), std::string(id).size() + 2);
    std::filesystem::remove(dir / "versions" / id);

    // A folder where the version file should be: the rename fails.
    auto path = mc::version_file_path(dir.path(), id);
    std::filesystem::create_directories(path / "inside");
    text = install_text(fabric);
    EXPECT_TRUE(text.starts_with(std::string(id) + ": ")) << text;
    EXPECT_FALSE(path_exists(mc::append_to_file_name(path, ".setup-tmp")));
    EXPECT_TRUE(path_exists(path / "inside"));
}

TEST_F(FabricFetch, CarriedFilesAreServedByExactName)
{
    auto fabric = agent();
    std::string const pack = "PK carried pack bytes";
    mc::CarriedFile const carried[] = {{"Vashmorrow.zip", pack}};

    auto served = mc::fetch_carried_or_download(fabric, carried, "bundled:Vashmorrow.zip", pack.size());
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, pack);

    auto over = mc::fetch_carried_or_download(fabric, carried, "bundled:Vashmorrow.zip", pack.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), mc::DownloadError::too_big());

    for (std::string address : {"bundled:vashmorrow.zip", "bundled:", "bundled:Vashmorrow.zip ", "Bundled:Vashmorrow.zip"}) {
        auto missing = mc::fetch_carried_or_download(fabric, carried, address, 1000);
        ASSERT_FALSE(missing) << address;
        EXPECT_EQ(mc::download_error_text(missing.error()), address + " is not a place the setup downloads from");
    }

    // Anything else goes to the agent.
    auto fetched = mc::fetch_carried_or_download(fabric, carried, mc::loader_profile_address(game, loader), 100'000);
    ASSERT_TRUE(fetched) << mc::download_error_debug(fetched.error());
    EXPECT_EQ(*fetched, answer);

    std::string streamed;
    auto length = mc::fetch_carried_or_download(fabric, carried, "bundled:Vashmorrow.zip", pack.size(),
        [&](std::string_view piece) {
            streamed.append(piece);
            return true;
        });
    ASSERT_TRUE(length);
    EXPECT_EQ(*length, pack.size());
    EXPECT_EQ(streamed, pack);
}

}
