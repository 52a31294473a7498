// The download agent against real servers on loopback: plain http through the local agent, https through
// an agent whose listed host is reached on loopback with a certificate made for the test.
#include "mc/download.hpp"

#include "loopback.hpp"
#include "testing/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using mc::DownloadError;
using Kind = mc::DownloadError::Kind;

constexpr char const* user_agent = "vashmorrow/1.0.1";
constexpr char const* proxy_variables[]
    = {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"};

// The agents read the proxy from the environment, so every test starts without one and leaves none.
class Download : public testing::Test {
protected:
    void SetUp() override
    {
        mc::init_http_client();
        for (char const* name : proxy_variables)
            env.set(name, std::nullopt);
    }

    static mc::AgentTesting quick()
    {
        mc::AgentTesting testing;
        testing.connect_limit = std::chrono::milliseconds(2000);
        testing.total_limit = std::chrono::milliseconds(1000);
        return testing;
    }

    // Puts every variable back as it was when the test ends.
    testing_support::ScopedEnv env;
};

std::string bytes_of(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// ---- answers over plain http, through the local agent ----------------------------------------------------

TEST_F(Download, AnswersOtherThan200AreStatusFailures)
{
    loopback::Server server;
    server.routes().Get("/ok", [](auto const&, auto& res) { res.set_content("hello", "text/plain"); });
    server.routes().Get(R"(/status/(\d+))", [](httplib::Request const& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        if (res.status != 204 && res.status != 304)
            res.set_content(bytes_of(5000), "text/plain");
    });
    server.start();
    auto agent = mc::new_local_download_agent(user_agent, quick());

    auto ok = mc::http_agent_call(agent, server.http_url("/ok"), 100);
    ASSERT_TRUE(ok) << mc::download_error_debug(ok.error());
    EXPECT_EQ(*ok, "hello");

    for (int status : {201, 203, 204, 206, 300, 302, 304, 400, 403, 404, 410, 429, 500, 503}) {
        // A small limit: an error page over it is still a status failure, never "too big".
        auto answer = mc::http_agent_call(agent, server.http_url("/status/" + std::to_string(status)), 10);
        ASSERT_FALSE(answer) << status;
        EXPECT_EQ(answer.error(), DownloadError::bad_status(static_cast<std::uint16_t>(status))) << status;
    }
    EXPECT_EQ(server.user_agents().front(), user_agent);
}

TEST_F(Download, RedirectsAreNeverFollowed)
{
    loopback::Server elsewhere;
    elsewhere.routes().Get("/.*", [](auto const&, auto& res) { res.set_content("elsewhere", "text/plain"); });
    elsewhere.start();
    loopback::Server server;
    server.routes().Get(R"(/to/(\d+))", [&](httplib::Request const& req, httplib::Response& res) {
        res.set_redirect(elsewhere.http_url("/file"), std::stoi(req.matches[1]));
    });
    server.start();
    auto agent = mc::new_local_download_agent(user_agent, quick());

    for (int status : {301, 302, 303, 307, 308}) {
        auto answer = mc::http_agent_call(agent, server.http_url("/to/" + std::to_string(status)), 1000);
        ASSERT_FALSE(answer) << status;
        EXPECT_EQ(answer.error().kind, Kind::Offline) << status;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(Download, BodyLimitIsExactAndNothingPastItIsHandedOn)
{
    constexpr std::size_t limit = 100'000;
    std::string const exact = bytes_of(limit);
    std::string const over = bytes_of(limit + 1);
    loopback::Server server;
    server.routes().Get("/declared/exact", [&](auto const&, auto& res) { res.set_content(exact, "application/octet-stream"); });
    server.routes().Get("/declared/over", [&](auto const&, auto& res) { res.set_content(over, "application/octet-stream"); });
    // Without a declared length the body is sent in chunks and counted while it arrives.
    auto chunked = [](std::string const& body) {
        return [&body](auto const&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [&body](std::size_t offset, httplib::DataSink& sink) {
                if (offset == body.size()) {
                    sink.done();
                    return true;
                }
                std::size_t n = std::min<std::size_t>(7'000, body.size() - offset);
                return sink.write(body.data() + offset, n);
            });
        };
    };
    server.routes().Get("/chunked/exact", chunked(exact));
    server.routes().Get("/chunked/over", chunked(over));
    server.start();
    auto agent = mc::new_local_download_agent(user_agent, quick());

    for (std::string kind : {"declared", "chunked"}) {
        auto at_limit = mc::http_agent_call(agent, server.http_url("/" + kind + "/exact"), limit);
        ASSERT_TRUE(at_limit) << kind << ": " << mc::download_error_debug(at_limit.error());
        EXPECT_EQ(*at_limit, exact) << kind;

        std::uint64_t handed_on = 0;
        auto past = agent.http_agent_call(server.http_url("/" + kind + "/over"), limit, [&](std::string_view piece) {
            handed_on += piece.size();
            return true;
        });
        ASSERT_FALSE(past) << kind;
        EXPECT_EQ(past.error(), DownloadError::too_big()) << kind;
        EXPECT_LE(handed_on, limit) << kind;
        if (kind == "declared") { // refused on its declared length, before the body
            EXPECT_EQ(handed_on, 0u);
        }
    }
}

TEST_F(Download, StreamsToTheSinkAndStopsWhenItRefuses)
{
    std::string const body = bytes_of(3'000'000);
    loopback::Server server;
    server.routes().Get("/big", [&](auto const&, auto& res) { res.set_content(body, "application/octet-stream"); });
    server.start();
    auto agent = mc::new_local_download_agent(user_agent, quick());

    std::string received;
    std::size_t pieces = 0;
    auto length = agent.http_agent_call(server.http_url("/big"), body.size(), [&](std::string_view piece) {
        received.append(piece);
        ++pieces;
        return true;
    });
    ASSERT_TRUE(length);
    EXPECT_EQ(*length, body.size());
    EXPECT_EQ(received, body);
    EXPECT_GT(pieces, 1u);

    std::uint64_t taken = 0;
    auto refused = agent.http_agent_call(server.http_url("/big"), body.size(), [&](std::string_view piece) {
        taken += piece.size();
        return taken < 500'000;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Offline);
    EXPECT_LT(taken, body.size());

    // The agent is still usable afterwards, on a new connection.
    auto again = mc::http_agent_call(agent, server.http_url("/big"), body.size());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), body.size());
}

TEST_F(Download, ServerThatStopsSendingOrDropsTheConnectionIsOffline)
{
    loopback::Server server;
    server.routes().Get("/stalls", [&](auto const&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0)
                return sink.write("0123456789", 10);
            server.wait_for_release();
            return false;
        });
    });
    server.routes().Get("/drops", [](auto const&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0)
                return sink.write("0123456789", 10);
            return false; // closes the connection with 990 bytes missing
        });
    });
    server.start();
    auto agent = mc::new_local_download_agent(user_agent, quick());

    for (char const* path : {"/stalls", "/drops"}) {
        auto answer = mc::http_agent_call(agent, server.http_url(path), 10'000);
        ASSERT_FALSE(answer) << path;
        EXPECT_EQ(answer.error().kind, Kind::Offline) << path;
        EXPECT_FALSE(answer.error().text.empty()) << path;
    }
}

TEST_F(Download, NothingListeningIsOffline)
{
    int port;
    {
        loopback::Server gone;
        gone.start();
        port = gone.port();
    }
    auto agent = mc::new_local_download_agent(user_agent, quick());
    auto answer = mc::http_agent_call(agent, "http://127.0.0.1:" + std::to_string(port) + "/x", 10);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::Offline);
}

// ---- https to listed hosts ---------------------------------------------------------------------------------

struct HttpsSite {
    loopback::Certificate certificate{{"files.example", "other.example"}};
    loopback::Server server{certificate};

    HttpsSite()
    {
        server.routes().Get("/file", [](auto const&, auto& res) { res.set_content("secure bytes", "text/plain"); });
        server.routes().Get("/moved", [](auto const&, auto& res) { res.set_redirect("https://other.example/file"); });
        server.start();
    }

    mc::AgentTesting trusting(std::string pem) const
    {
        // Limits far above a TLS handshake's time even under Wine on a loaded machine: these calls are
        // meant to succeed, or to fail for another reason than time.
        mc::AgentTesting testing;
        testing.connect_limit = std::chrono::milliseconds(15'000);
        testing.total_limit = std::chrono::milliseconds(30'000);
        testing.trusted_ca_pem = std::move(pem);
        testing.connect_to = {server.connect_to("files.example"), server.connect_to("other.example")};
        return testing;
    }
};

TEST_F(Download, HttpsReachesOnlyListedHosts)
{
    HttpsSite site;
    auto agent = mc::new_download_agent(user_agent, {"files.example"}, site.trusting(site.certificate.pem()));

    auto ok = mc::http_agent_call(agent, "https://FILES.example/file", 100);
    ASSERT_TRUE(ok) << mc::download_error_debug(ok.error());
    EXPECT_EQ(*ok, "secure bytes");
    EXPECT_EQ(site.server.user_agents().back(), user_agent);

    std::string const refused[] = {
        "https://other.example/file",                                   // not listed
        "https://files.example:" + std::to_string(site.server.port()) + "/file", // a port
        "https://x@files.example/file",
        "https://files.example./file",
        "https://files.example/a b",
        "https://files.example/a\\b",
        "http://files.example/file",
        site.server.http_url("/file"), // plain http to this machine, from an agent that is not local
        "bundled:x.zip",
    };
    std::size_t requests = site.server.requests().size();
    for (auto const& address : refused) {
        auto answer = mc::http_agent_call(agent, address, 100);
        ASSERT_FALSE(answer) << address;
        EXPECT_EQ(answer.error(), DownloadError::not_allowed(address));
    }
    EXPECT_EQ(site.server.requests().size(), requests);

    // A listed host that sends the download to a host not listed: not followed, the other host never asked.
    auto moved = mc::http_agent_call(agent, "https://files.example/moved", 100);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, Kind::Offline);
    EXPECT_EQ(site.server.requests().back(), "/moved");

    auto nobody = mc::new_download_agent(user_agent, {}, site.trusting(site.certificate.pem()));
    EXPECT_EQ(mc::http_agent_call(nobody, "https://files.example/file", 100).error().kind, Kind::NotAllowed);

    auto local = mc::new_local_download_agent(user_agent, quick());
    EXPECT_EQ(mc::http_agent_call(local, "https://localhost/file", 100).error().kind, Kind::NotAllowed);
}

TEST_F(Download, CertificateFromAnUnknownAuthorityIsRefused)
{
    HttpsSite site;
    loopback::Certificate stranger({"files.example"});
    auto agent = mc::new_download_agent(user_agent, {"files.example"}, site.trusting(stranger.pem()));
    auto answer = mc::http_agent_call(agent, "https://files.example/file", 100);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Kind::Offline);
    EXPECT_TRUE(site.server.requests().empty());
}

#ifdef _WIN32
// Whether this Windows is Wine, whose TLS layer does not check a server's certificate by itself.
bool under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#else
bool under_wine() { return false; }
#endif

// Without a certificate of the test's own the agent trusts the system's certificate store, as the
// program does. Under Wine that is the prefix's store, where scripts/wine-ctest put a test root alone: a
// server whose certificate the root issued for the host is reached. Windows refuses a self-signed
// certificate and one issued for another name there; Wine's TLS layer leaves that check to its callers
// and lets both through, so there only the agent's own checks (the tests above) can be seen to refuse.
TEST_F(Download, TheSystemStoreDecidesWhomTheAgentTrusts)
{
    auto const* root = loopback::TestRoot::get();
    if (!root)
        GTEST_SKIP() << "needs a test root in the system's store, which only the tests' own Wine prefix holds";
    struct Case {
        char const* what;
        std::vector<std::string> names;
        bool issued;
        bool reached;
    };
    Case const cases[] = {
        {"issued by the root", {"files.example"}, true, true},
        {"self-signed", {"files.example"}, false, false},
        {"issued for another name", {"other.example"}, true, false},
    };
    for (auto const& c : cases) {
        if (!c.reached && under_wine())
            continue;
        loopback::Certificate certificate(c.names, c.issued ? root : nullptr);
        loopback::Server server(certificate);
        server.routes().Get("/file", [](auto const&, auto& res) { res.set_content("secure bytes", "text/plain"); });
        server.start();
        mc::AgentTesting testing;
        testing.connect_to = {server.connect_to("files.example")};
        auto agent = mc::new_download_agent(user_agent, {"files.example"}, testing);
        auto answer = mc::http_agent_call(agent, "https://files.example/file", 100);
        if (c.reached) {
            ASSERT_TRUE(answer) << c.what << ": " << mc::download_error_debug(answer.error());
            EXPECT_EQ(*answer, "secure bytes");
        } else {
            ASSERT_FALSE(answer) << c.what;
            EXPECT_EQ(answer.error().kind, Kind::Offline) << c.what;
            EXPECT_TRUE(server.requests().empty()) << c.what;
        }
    }
}

TEST_F(Download, ProxyFromTheEnvironmentCarriesTheRequest)
{
    HttpsSite site;
    loopback::ConnectProxy proxy;
    env.set("https_proxy", "http://127.0.0.1:1"); // named later in the order, so not taken
    env.set("HTTPS_PROXY", proxy.url());
    auto agent = mc::new_download_agent(user_agent, {"files.example"}, site.trusting(site.certificate.pem()));

    auto answer = mc::http_agent_call(agent, "https://files.example/file", 100);
    ASSERT_TRUE(answer) << mc::download_error_debug(answer.error());
    EXPECT_EQ(*answer, "secure bytes");
    ASSERT_EQ(proxy.tunnels().size(), 1u);
    EXPECT_EQ(proxy.tunnels()[0], "CONNECT 127.0.0.1:" + std::to_string(site.server.port()) + " HTTP/1.1");

    // NO_PROXY lets a host bypass it.
    env.set("NO_PROXY", "files.example");
    auto direct = mc::new_download_agent(user_agent, {"files.example"}, site.trusting(site.certificate.pem()));
    ASSERT_TRUE(mc::http_agent_call(direct, "https://files.example/file", 100));
    EXPECT_EQ(proxy.tunnels().size(), 1u);
}

TEST_F(Download, ProxyThatFailsIsOfflineWithoutItsPassword)
{
    HttpsSite site;
    int port;
    {
        loopback::Server gone;
        gone.start();
        port = gone.port();
    }
    // The client names a proxy it cannot use in its description, password and all.
    std::string const proxies[] = {
        "http://player:secret@127.0.0.1:" + std::to_string(port),
        "htp://player:secret@127.0.0.1:" + std::to_string(port),
        "http://player:secret@[127.0.0.1:" + std::to_string(port),
    };
    for (auto const& proxy : proxies) {
        env.set("ALL_PROXY", proxy);
        auto agent = mc::new_download_agent(user_agent, {"files.example"}, site.trusting(site.certificate.pem()));
        auto answer = mc::http_agent_call(agent, "https://files.example/file", 100);
        ASSERT_FALSE(answer) << proxy;
        EXPECT_EQ(answer.error().kind, Kind::Offline) << proxy;
        EXPECT_FALSE(answer.error().text.empty()) << proxy;
        EXPECT_EQ(answer.error().text.find("secret"), std::string::npos) << answer.error().text;
    }
    EXPECT_TRUE(site.server.requests().empty());
}

}
