/*
 * Checks how the site's server file is fetched, judged and kept, and which address it is asked
 * from. The long test drives one run_site_fetch loop against a local HTTPS site through the wait
 * callback: after an attempt, wait checks the log, the events and the kept file, prepares the next
 * attempt, and returns false after the last. The attempts share that kept file, so their order
 * matters and a row can depend on what earlier ones left. The other tests cover an address the
 * agent refuses and the choice of site from PANEL_SITE or the updater's feed.
 */
#include "app/hosted.hpp"

#include "captured_log.hpp"
#include "fake_host.hpp"
#include "loopback.hpp"
#include "testing/temp_dir.hpp"
#include "os/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using testing_support::records;

std::string const site_host = "site.example";
std::string const request_address = "https://site.example/server.json";
std::string const bom = "\xEF\xBB\xBF";
std::string const first_file
    = R"({"address":"play.example.org","mapUrl":"https://map.example.org","news":[{"title":"Opening","date":"1 May","body":"Come in"}],"pack":[]})";

// A server file of exactly `size` bytes: the object, then blanks.
std::string padded(std::size_t size)
{
    // The object is 30 characters long, so a smaller size would cut it. The blanks added after it
    // keep the JSON valid up to the exact size asked for.
    std::string text = R"({"address":"play.example.org"})";
    text.resize(size, ' ');
    return text;
}

// Which file the name leads to: a file written again through a new file gets a new id.
os::FileId id_of(fs::path const& path)
{
    // A file that cannot be looked up gives a default id, so two missing files would compare as
    // equal. Compare ids where the file is known to exist.
    auto info = os::file_info(path);
    return info ? info->id : os::FileId {};
}

// The system's own words for a folder opened as a file to write.
std::string folder_as_file_text()
{
    // The wording depends on the system, so the same kind of failure is provoked here and its text
    // is taken as the expected one. The folder is temporary and leaves the config folder under
    // test alone.
    testing_support::TempDir dir;
    fs::create_directories(dir / "folder");
    auto file = os::File::open(dir / "folder", os::File::Mode::Truncate);
    return file ? std::string() : file.error().text;
}

std::size_t config_events(testing_support::FakeHost& host)
{
    std::lock_guard guard(host.lock);
    std::size_t n = 0;
    for (auto const& event : host.events) {
        EXPECT_EQ(event.label, "panel");
        EXPECT_EQ(event.name, "config://changed");
        EXPECT_TRUE(event.payload.is_null());
        ++n;
    }
    return n;
}

TEST(SiteServerFile, EachAttemptKeepsOnlyAUsableNewAnswer)
{
    loopback::Certificate certificate({site_host});
    loopback::Server site(certificate);
    // Guards status and body: the site's handler reads them while answering a request, and the
    // test changes them between attempts.
    std::mutex lock;
    int status = 200;
    std::string body;
    site.routes().Get("/server.json", [&](httplib::Request const&, httplib::Response& response) {
        std::lock_guard guard(lock);
        response.status = status;
        if (status == 200) response.set_content(body, "application/json");
    });
    // One request per connection, so that stopping the site does not wait for the agent's idle one.
    site.routes().set_keep_alive_max_count(1);
    site.start();

    testing_support::TempDir root;
    fs::path const config = root.path() / "config";
    fs::path const kept = config / "server.json";
    // What an attempt must leave behind follows from two fields. With written set, there is one
    // log line, one event and a kept file equal to body. Without it the old file stays: an empty
    // reason asks for silence, as for an unchanged answer, and any other reason asks for exactly
    // one log line giving it.
    struct Attempt {
        char const* name;
        std::string body;
        // Runs just before the attempt to change the kept file, the config folder or the site
        // itself. By default it does nothing.
        std::function<void()> prepare = [] { };
        int status = 200;
        bool written = false;
        std::string reason = {}; // not taken; a reason ending in '(' is a prefix
    };
    // Answers are compared by their bytes, not their meaning: the same JSON with a byte order mark
    // in front counts as new and is kept with the mark. The size limit lies between two rows,
    // 262,144 bytes being taken and 262,145 being TooBig. The folder at server.json.new needs the
    // row before it, which keeps the marked copy; without that difference first_file would count
    // as unchanged and no write would be tried.
    std::vector<Attempt> const attempts {
        {"no copy kept yet", first_file, [] { }, 200, true},
        {"the same answer", first_file},
        {"a byte order mark added", bom + first_file, [] { }, 200, true},
        {"two marks and a line break", bom + bom + first_file + "\n", [] { }, 200, true},
        {"no address", R"({"news":[]})", [] { }, 200, false, "it names no address that can be used"},
        {"a null address", R"({"address":null})", [] { }, 200, false, "it names no address that can be used"},
        {"an address that does not parse", R"({"address":"play example"})", [] { }, 200, false,
            "it names no address that can be used"},
        {"news null", R"({"address":"play.example.org","news":null})", [] { }, 200, false, "it is not a server file"},
        {"more after the object", first_file + "x", [] { }, 200, false, "it is not a server file"},
        {"a 404", "", [] { }, 404, false, "Status(404)"},
        {"262,145 bytes", padded(262145), [] { }, 200, false, "TooBig"},
        {"262,144 bytes", padded(262144), [] { }, 200, true},
        {"not UTF-8", "{\"address\":\"play.example.org\",\"mapUrl\":\"\xff\"}", [] { }, 200, false, "it is not text"},
        {"a kept copy that is not UTF-8", first_file,
            [&] { testing_support::write_bytes(kept, "\xff" + first_file); }, 200, true},
        {"a kept copy larger than any answer", first_file,
            [&] { testing_support::write_bytes(kept, first_file + std::string(300000, ' ')); }, 200, true},
        {"the config folder removed", bom + first_file, [&] { fs::remove_all(config); }, 200, true},
        {"a folder standing at server.json.new", first_file,
            [&] { fs::create_directories(config / "server.json.new" / "inside"); }, 200, false,
            "it could not be kept: " + folder_as_file_text()},
        {"the site gone", first_file, [&] { site.stop(); }, 200, false, "Offline("},
    };

    testing_support::AppHarness h;
    testing_support::CapturedLog log;
    // next is the attempt in progress. events and log_seen are totals at the previous check, so
    // the difference from the current totals belongs to one attempt.
    std::size_t next = 0, events = 0, log_seen = 0;
    std::string old;
    os::FileId old_id;
    // The attempt's own step runs before the lock is taken, because the last one stops the site
    // and a handler still answering may need the same lock.
    auto prepare = [&] {
        auto const& attempt = attempts[next];
        attempt.prepare();
        std::lock_guard guard(lock);
        status = attempt.status;
        body = attempt.body;
    };
    // Checks the attempt that just ended and readies the next; the thread's wait, with no time in it.
    auto wait = [&]() -> bool {
        auto const& attempt = attempts[next];
        // The captured text grows over the whole test, so the part after log_seen is cut out and
        // log_seen then moves to the end. Otherwise an earlier attempt's line would be counted
        // again.
        std::string const text = log.out.str();
        auto logged = records(text.substr(log_seen), "panel_app_lib::hosted");
        log_seen = text.size();
        std::size_t const now = config_events(h.host);
        if (attempt.written) {
            EXPECT_EQ(logged, std::vector<std::string> {"INFO config: the site's server file is new, the panel asks again"})
                << attempt.name;
            EXPECT_EQ(now, events + 1) << attempt.name;
            EXPECT_EQ(testing_support::read_bytes(kept), attempt.body) << attempt.name;
            // The new bytes and file id become what later attempts are held to, until another one
            // is written.
            old = attempt.body;
            old_id = id_of(kept);
        } else {
            if (attempt.reason.empty()) {
                EXPECT_EQ(logged, std::vector<std::string> {}) << attempt.name;
                // Equal bytes alone could hide a needless rewrite; an unchanged id shows that the
                // file was not replaced by a new one.
                EXPECT_EQ(id_of(kept), old_id) << attempt.name << ": not written again";
            } else {
                EXPECT_EQ(logged.size(), 1u) << attempt.name;
                std::string const prefix = "INFO config: the site's server file was not taken: ";
                // The empty branch keeps logged[0] from being read when there is no line; the size
                // check above has already reported that failure.
                if (logged.empty()) {
                } else if (attempt.reason.ends_with("("))
                    EXPECT_TRUE(logged[0].starts_with(prefix + attempt.reason)) << logged[0];
                else
                    EXPECT_EQ(logged[0], prefix + attempt.reason) << attempt.name;
            }
            EXPECT_EQ(now, events) << attempt.name;
            EXPECT_EQ(testing_support::read_bytes(kept), old) << attempt.name << ": the old copy stays";
        }
        events = now;
        // Returning false here ends the loop, and it also keeps prepare from indexing past the
        // last attempt.
        if (++next == attempts.size()) return false;
        prepare();
        return true;
    };
    // wait prepares the attempts after the first one, so the first has to be set up by hand before
    // the loop starts.
    prepare();
    mc::AgentTesting testing;
    testing.connect_limit = std::chrono::milliseconds(5000);
    testing.total_limit = std::chrono::milliseconds(60000);
    // The requests keep the name site.example while connect_to leads them to the local server. The
    // certificate is made for that name and is not from a public authority, so the agent has to be
    // told to accept it.
    testing.trusted_ca_pem = certificate.pem();
    testing.connect_to.push_back(site.connect_to(site_host));
    app::run_site_fetch(h.app,
        std::make_unique<mc::DownloadAgent>(mc::new_download_agent("vashmorrow/1.0.1", {site_host}, testing)),
        request_address, config, wait);
    // Shows that the loop went through the whole list; had it ended early, the remaining rows
    // would have gone unchecked without a failure.
    EXPECT_EQ(next, attempts.size());
    auto agents = site.user_agents();
    ASSERT_FALSE(agents.empty());
    EXPECT_EQ(agents.front(), "vashmorrow/1.0.1");
}

TEST(SiteServerFile, AnAddressTheAgentMayNotFetchIsNotTaken)
{
    testing_support::TempDir root;
    testing_support::AppHarness h;
    testing_support::CapturedLog log;
    // This agent may ask site.example and has no test settings. Another host must end in
    // NotAllowed with the address in it, not in a network error such as Offline.
    auto agent = mc::new_download_agent("vashmorrow/1.0.1", {site_host});
    auto outcome = app::take_site_server_file(h.app, agent, "https://other.example/server.json", root.path());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), R"(NotAllowed("https://other.example/server.json"))");
    EXPECT_EQ(records(log.out.str(), "panel_app_lib::hosted"),
        std::vector<std::string> {
            R"(INFO config: the site's server file was not taken: NotAllowed("https://other.example/server.json"))"});
    // The root stands in for the config folder here, so a refused address must not leave a file in
    // it.
    EXPECT_FALSE(fs::exists(root.path() / "server.json"));
}

nlohmann::ordered_json with_feed(nlohmann::ordered_json endpoints)
{
    // A braced argument arrives as a JSON array and a plain string stays a string, which lets one
    // row give endpoints the wrong kind.
    return {{"plugins", {{"updater", {{"endpoints", std::move(endpoints)}, {"pubkey", ""}}}}}};
}

TEST(SiteRequest, TheSiteItsAddressAndTheAgentKind)
{
    // Also passed in the PANEL_SITE rows, where it must have no effect: a refused PANEL_SITE does
    // not fall back to this usable feed.
    auto const feed = with_feed({"https://vashmorrow.example/updates/latest.json"});
    std::string const from_env = "INFO config: the server file comes from ";
    struct Case {
        std::optional<std::string> panel_site;
        nlohmann::ordered_json config;
        std::optional<std::string> request; // nothing: refused, with `record`
        std::optional<std::string> host;    // nothing with a request: the local agent
        std::vector<std::string> records;
    };
    std::string const refused = " is not an address the app asks";
    Case const cases[] {
        {"https://ex.org///", feed, "https://ex.org/server.json", "ex.org",
            {from_env + "https://ex.org///, as PANEL_SITE says"}},
        {"https://Site.Example.org/base/", feed, "https://Site.Example.org/base/server.json", "Site.Example.org",
            {from_env + "https://Site.Example.org/base/, as PANEL_SITE says"}},
        {"http://LocalHost:12345", feed, "http://LocalHost:12345/server.json", std::nullopt,
            {from_env + "http://LocalHost:12345, as PANEL_SITE says"}},
        {"http://127.0.0.1:/", feed, "http://127.0.0.1:/server.json", std::nullopt,
            {from_env + "http://127.0.0.1:/, as PANEL_SITE says"}},
        {"http://localhost:123456", feed, std::nullopt, std::nullopt,
            {from_env + "http://localhost:123456, as PANEL_SITE says",
                "WARN config: http://localhost:123456/server.json" + refused}},
        {"http://127.0.0.2", feed, std::nullopt, std::nullopt,
            {from_env + "http://127.0.0.2, as PANEL_SITE says", "WARN config: http://127.0.0.2/server.json" + refused}},
        {"https://ex.org:8443", feed, std::nullopt, std::nullopt,
            {from_env + "https://ex.org:8443, as PANEL_SITE says", "WARN config: https://ex.org:8443/server.json" + refused}},
        {"https://u@ex.org", feed, std::nullopt, std::nullopt,
            {from_env + "https://u@ex.org, as PANEL_SITE says", "WARN config: https://u@ex.org/server.json" + refused}},
        {" https://ex.org", feed, std::nullopt, std::nullopt,
            {from_env + " https://ex.org, as PANEL_SITE says", "WARN config:  https://ex.org/server.json" + refused}},
        // Set but empty: the feed is not asked.
        {"", feed, std::nullopt, std::nullopt,
            {from_env + ", as PANEL_SITE says", "WARN config: /server.json" + refused}},
        {std::nullopt, feed, "https://vashmorrow.example/server.json", "vashmorrow.example", {}},
        {std::nullopt, with_feed({"https://Feed.Example:443/updates/latest.json", "https://other.example/"}),
            "https://feed.example/server.json", "feed.example", {}},
        {std::nullopt, with_feed({"https://u:p@feed.example/latest.json"}), "https://feed.example/server.json",
            "feed.example", {}},
        {std::nullopt, with_feed({"https://feed.example:8443/latest.json"}), std::nullopt, std::nullopt,
            {"WARN config: https://feed.example:8443/server.json" + refused}},
        {std::nullopt, with_feed({"http://feed.example/latest.json"}), std::nullopt, std::nullopt,
            {"INFO config: no site to ask for the server file"}},
        {std::nullopt, with_feed(nlohmann::ordered_json::array()), std::nullopt, std::nullopt,
            {"INFO config: no site to ask for the server file"}},
        {std::nullopt, with_feed({42, "https://feed.example/"}), std::nullopt, std::nullopt,
            {"INFO config: no site to ask for the server file"}},
        {std::nullopt, with_feed("https://feed.example/"), std::nullopt, std::nullopt,
            {"INFO config: no site to ask for the server file"}},
        {std::nullopt, with_feed({"not an address"}), std::nullopt, std::nullopt,
            {"INFO config: no site to ask for the server file"}},
        {std::nullopt, {{"plugins", {{"updater", "https://feed.example/"}}}}, std::nullopt, std::nullopt,
            {"INFO config: no site to ask for the server file"}},
        {std::nullopt, nlohmann::ordered_json::object(), std::nullopt, std::nullopt,
            {"INFO config: no site to ask for the server file"}},
    };
    for (auto const& c : cases) {
        testing_support::CapturedLog log;
        auto request = app::site_request(c.config, c.panel_site);
        std::string const name = c.panel_site.value_or("(feed) " + c.config.dump());
        // Checked before the branch on the request, so that refused rows have their log lines
        // compared too.
        EXPECT_EQ(records(log.out.str(), "panel_app_lib::hosted"), c.records) << name;
        if (!c.request) {
            EXPECT_FALSE(request) << name;
            continue;
        }
        ASSERT_TRUE(request) << name;
        EXPECT_EQ(request->request_address, *c.request) << name;
        EXPECT_EQ(request->host, c.host) << name;
    }
}

}
