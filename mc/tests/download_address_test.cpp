// The download agent's address tests, its error texts and its choice of proxy: everything of it that
// runs without a network.
#include "mc/download.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using mc::DownloadError;

// ---- addresses ---------------------------------------------------------------------------------------

TEST(HttpsHost, TakesTheHostAsWrittenOrNothing)
{
    // An unset host means the address is refused as a whole, even when only its path is at fault.
    struct Case {
        std::string text;
        std::optional<std::string> host;
    };
    Case const cases[] = {
        {"https://cdn.modrinth.com/data/a.jar", "cdn.modrinth.com"},
        {"https://META.FabricMC.net/v2", "META.FabricMC.net"},
        {"https://a", "a"},
        {"https://host?x=1", "host"},
        {"https://host#top", "host"},
        {"https://host/p/straße.jar", "host"},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"http://host/", std::nullopt},
        {"HTTPS://host/", std::nullopt},
        {"https://host:443/", std::nullopt},
        {"https://user@host/", std::nullopt},
        {"https://host./", std::nullopt},
        {"https://.host/", std::nullopt},
        {"https://ho_st/", std::nullopt},
        {"https://[::1]/", std::nullopt},
        {"https://host/a b", std::nullopt},
        {"https://host/a\\b", std::nullopt},
        {"https://host/a\tb", std::nullopt},
        {std::string("https://host/a\0b", 16), std::nullopt},
        {"https://host/a\x7f", std::nullopt},
        {"https://host/a\xc2\x85", std::nullopt}, // U+0085, a C1 control
        {"https://host/a\xc3", std::nullopt},     // not UTF-8
        {"https://hüst/", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::https_host(c.text), c.host) << c.text;
}

TEST(LocalHttpUrl, AcceptsOnlyThisMachine)
{
    struct Case {
        std::string text;
        bool local;
    };
    Case const cases[] = {
        {"http://LocalHost:8080/server.json", true},
        {"http://localhost", true},
        {"http://127.0.0.1:/x", true},
        {"http://127.0.0.1:99999/x", true}, // no range test
        {"http://127.0.0.1?x", true},
        {"http://127.0.0.1:123456/x", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://localhost.evil.example/", false},
        {"http://127.0.0.2/", false},
        {"http://localhost:80a/", false},
        {"http://user@localhost/", false},
        {"http://localhost/a@b", false},
        {"http://localhost/a b", false},
        {"http://localhost/a\\b", false},
        {"http://localhost/a\x01", false},
        {"https://localhost/", false},
        {"HTTP://localhost/", false},
        {"http://", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::is_local_http_url(c.text), c.local) << c.text;
}

// ---- texts --------------------------------------------------------------------------------------------

TEST(DownloadErrorText, PlayerTextAndLogForm)
{
    // The two texts serve different readers: the player's one hides details such as status 404 or
    // the resolver's message, and the log form keeps them.
    struct Case {
        DownloadError error;
        std::string text;
        std::string debug;
    };
    Case const cases[] = {
        {DownloadError::not_allowed("http://x.example/a"), "http://x.example/a is not a place the setup downloads from",
            R"(NotAllowed("http://x.example/a"))"},
        {DownloadError::not_allowed("a\"b\\c\nd\x01"), "a\"b\\c\nd\x01 is not a place the setup downloads from",
            R"(NotAllowed("a\"b\\c\nd\u{1}"))"},
        {DownloadError::offline("Could not resolve host: x"),
            "there is no internet connection, or the download did not get through. Check the connection and try again",
            R"(Offline("Could not resolve host: x"))"},
        {DownloadError::bad_status(404),
            "the download server is busy or did not hand out the file. Try again in a few minutes", "Status(404)"},
        {DownloadError::too_big(), "the download is bigger than it should be", "TooBig"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(mc::download_error_text(c.error), c.text);
        EXPECT_EQ(mc::download_error_debug(c.error), c.debug);
    }
}

// ---- proxy choice ---------------------------------------------------------------------------------------

TEST(ProxyFromEnvironment, FirstSetVariableInOrder)
{
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        mc::ProxyChoice choice;
    };
    // Each row adds a variable that beats the one before, which gives the order ALL_PROXY,
    // HTTPS_PROXY, HTTP_PROXY, with upper case ahead of lower case in each pair. A variable that
    // is set but empty still ends the search, so it switches the proxy off. The exceptions in
    // NO_PROXY are looked up separately and do not depend on a proxy being found.
    Case const cases[] = {
        {{}, {"", ""}},
        {{{"http_proxy", "http://h:1"}}, {"http://h:1", ""}},
        {{{"http_proxy", "http://h:1"}, {"HTTP_PROXY", "http://H:2"}}, {"http://H:2", ""}},
        {{{"HTTP_PROXY", "http://a:1"}, {"https_proxy", "http://b:2"}}, {"http://b:2", ""}},
        {{{"https_proxy", "http://b:2"}, {"HTTPS_PROXY", "http://c:3"}}, {"http://c:3", ""}},
        {{{"HTTPS_PROXY", "http://c:3"}, {"all_proxy", "socks5://d:4"}}, {"socks5://d:4", ""}},
        {{{"all_proxy", "socks5://d:4"}, {"ALL_PROXY", "http://e:5"}}, {"http://e:5", ""}},
        {{{"ALL_PROXY", ""}, {"HTTPS_PROXY", "http://c:3"}}, {"", ""}}, // set, though empty
        {{{"no_proxy", "a,b"}}, {"", "a,b"}},
        {{{"no_proxy", "a,b"}, {"NO_PROXY", "c"}}, {"", "c"}},
    };
    for (auto const& c : cases) {
        // Reads from the case's map, so proxy settings of the machine running the tests have no
        // influence. Returning nullopt for an absent name, and not an empty string, keeps "unset"
        // apart from "set to nothing".
        auto lookup = [&](char const* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end())
                return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(mc::proxy_from_environment(lookup), c.choice);
    }
}

}
