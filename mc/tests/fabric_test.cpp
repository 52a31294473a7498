// The Fabric loader's version file fetched through a real agent, from an https server on loopback that
// stands in for Fabric's metadata service, and written into the game folder.
#include "mc/fabric.hpp"
#include "mc/safe_write.hpp"

#include "fabric_answer.hpp"
#include "loopback.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>


namespace {

using nlohmann::json;
using testing_support::TempDir;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::write_bytes;
using namespace fabric_answer_fixture;

// ---- fetching ------------------------------------------------------------------------------------------

class FabricFetch : public testing::Test {
protected:
    // The agents read the proxy from the environment; every variable is put back when the test ends.
    testing_support::ScopedEnv env;
    // Clears both spellings of each proxy variable, since a proxy set on the machine would draw
    // the requests away from the loopback server. The route is in place before the server starts.
    void SetUp() override
    {
        mc::init_http_client();
        for (char const* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            env.set(name, std::nullopt);
        // The handler reads status and answer through this at the moment of each request, so a
        // test can change them between two fetches without touching the server. Both path groups
        // match whatever has no slash, so the same answer goes out for each pair of versions a
        // test asks for.
        server.routes().Get(R"(/v2/versions/loader/([^/]+)/([^/]+)/profile/json)",
            [this](httplib::Request const& req, httplib::Response& res) {
                // A status other than 200 goes out without a body, so the agent has only the
                // status to judge by.
                if (status != 200) {
                    res.status = status;
                    return;
                }
                res.set_content(answer, "application/json");
                (void)req;
            });
        server.start();
    }

    // Builds an agent that may download only from the given hosts. Requests keep the real host
    // name in their address while connect_to leads the connection to the loopback server, which is
    // why the certificate is made for that name and handed over as the trusted one.
    mc::DownloadAgent agent(std::vector<std::string> hosts = {std::string(mc::fabric_meta_host), "cdn.modrinth.com"})
    {
        // Limits far above a TLS handshake's time even under Wine on a loaded machine: no test here fails by
        // time.
        mc::AgentTesting testing;
        testing.connect_limit = std::chrono::milliseconds(15'000);
        testing.total_limit = std::chrono::milliseconds(30'000);
        testing.trusted_ca_pem = certificate.pem();
        testing.connect_to = {server.connect_to(mc::fabric_meta_host)};
        return mc::new_download_agent("vashmorrow/1.0.1", std::move(hosts), testing);
    }

    // Folds both outcomes into one string, so a test compares a single value: "installed" on
    // success, otherwise the error's text.
    std::string install_text(mc::HttpAgent& with_agent, std::string_view game_version = game,
        std::string_view loader_version = loader)
    {
        auto installed = mc::install_loader_version(dir.path(), game_version, loader_version, with_agent, {});
        return installed ? std::string("installed") : mc::fabric_error_text(installed.error());
    }

    // Must stay above server, which is built from it; members are constructed in the order they
    // are declared.
    loopback::Certificate certificate{{std::string(mc::fabric_meta_host)}};
    loopback::Server server{certificate};
    TempDir dir;
    // Indented by two spaces on purpose. The installed file is expected to equal the compact dump,
    // so a plain copy of the downloaded bytes would fail the first test.
    std::string answer = fabric_answer().dump(2);
    int status = 200;
};

// Starts with an empty jar beside the version file's place, which the step has to remove, and then
// repeats the step with a jar that has content.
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
    // The temporary name is the version file's own name with an ending added, so a leftover would
    // lie right beside the file.
    EXPECT_FALSE(path_exists(mc::append_to_file_name(path, ".setup-tmp")));
    // ASSERT rather than EXPECT, because the next line indexes the first request.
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

    // One byte over the limit and made of blanks only. The text is no JSON either, so the size
    // error shows that the size is judged before the content.
    answer = std::string(mc::loader_profile_limit + 1, ' ');
    EXPECT_EQ(install_text(fabric), "the download is bigger than it should be");

    // An otherwise good answer with one added Java argument that runs a command; the whole answer
    // is refused, not just that argument.
    answer = with([](json& a) { a["arguments"]["jvm"].push_back("-XX:OnOutOfMemoryError=calc.exe"); });
    EXPECT_EQ(install_text(fabric), "Fabric's answer is not a version file: it passes Java more than plain settings");

    // With a good game version the loader version is named in the error. With both bad, as in the
    // next call, the game version is the one reported.
    EXPECT_EQ(install_text(fabric, "1.21.1", "x y"), "x y is not a version name");
    EXPECT_EQ(install_text(fabric, "..", "x y"), ".. is not a version name");

    // Names that are safe alone but too long together give no usable id.
    std::string long_game(60, '1');
    std::string long_loader(40, '2');
    // The answer is made to agree with the long names, so a mismatch cannot be the cause. The
    // parts alone come to 60 + 40 = 100 characters before the id adds anything to them.
    answer = with([&](json& a) {
        a["id"] = mc::loader_version_id(long_game, long_loader);
        a["inheritsFrom"] = long_game;
    });
    EXPECT_EQ(install_text(fabric, long_game, long_loader), mc::loader_version_id(long_game, long_loader) + " is not a version name");

    // The Fabric host is left off this agent's list, so the address itself is refused, although
    // the server would answer it.
    auto unlisted = agent({"cdn.modrinth.com"});
    EXPECT_EQ(install_text(unlisted),
        "https://meta.fabricmc.net/v2/versions/loader/1.21.1/0.16.5/profile/json is not a place the setup downloads from");

    // After all the failures above not even the version's folder exists.
    EXPECT_FALSE(path_exists(dir / "versions" / id));
}

// A failed download is forgiven when a good version file is already in place; the file then stays
// byte for byte as it was.
TEST_F(FabricFetch, AnInstalledFileCarriesTheStepThroughAFailure)
{
    auto fabric = agent();
    ASSERT_EQ(install_text(fabric), "installed");
    auto path = mc::version_file_path(dir.path(), id);
    std::string before = read_bytes(path);

    status = 503; // the service does not hand the file out
    EXPECT_EQ(install_text(fabric), "installed");
    EXPECT_EQ(read_bytes(path), before);
    // Two requests show that the second run did ask the service before it settled for the
    // installed file.
    EXPECT_EQ(server.requests().size(), 2u);

    // Valid JSON but no version file, so it cannot carry the step and the download's error comes
    // through. The file is left as it is, not deleted.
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
    // The 2 stands for the colon and the blank, so this asks for some reason after the prefix
    // without fixing its wording, which differs between systems.
    EXPECT_GT(text.size(), std::string(id).size() + 2);
    // Clears the way for the second case, which needs a real folder at this place.
    std::filesystem::remove(dir / "versions" / id);

    // A folder where the version file should be: the rename fails.
    auto path = mc::version_file_path(dir.path(), id);
    // The inner folder also serves as a witness: it must still be there after the failed rename.
    std::filesystem::create_directories(path / "inside");
    text = install_text(fabric);
    EXPECT_TRUE(text.starts_with(std::string(id) + ": ")) << text;
    EXPECT_FALSE(path_exists(mc::append_to_file_name(path, ".setup-tmp")));
    EXPECT_TRUE(path_exists(path / "inside"));
}

// Covers files the program brings along itself, addressed as "bundled:" and a name, beside
// ordinary addresses that go to the agent.
TEST_F(FabricFetch, CarriedFilesAreServedByExactName)
{
    auto fabric = agent();
    std::string const pack = "PK carried pack bytes";
    mc::CarriedFile const carried[] = {{"Vashmorrow.zip", pack}};

    auto served = mc::fetch_carried_or_download(fabric, carried, "bundled:Vashmorrow.zip", pack.size());
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, pack);

    // The size limit holds for carried files too: a limit equal to the size passes above, and one
    // byte less is too big.
    auto over = mc::fetch_carried_or_download(fabric, carried, "bundled:Vashmorrow.zip", pack.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), mc::DownloadError::too_big());

    // A wrong letter case, an empty name, a trailing blank and a capital in the prefix each miss,
    // so neither the name nor the prefix is matched loosely.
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
    // With a callback the bytes arrive in pieces and the result is their total length instead of
    // the content.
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
