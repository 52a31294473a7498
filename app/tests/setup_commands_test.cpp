#include "app/setup_commands.hpp"

#include "app/setup_guard.hpp"
#include "captured_log.hpp"
#include "fake_host.hpp"
#include "mc/servers.hpp"
#include "setup_rig.hpp"
#include "testing/started_child.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using app_setup_rig::Rig;
using Harness = testing_support::AppHarness;
using testing_support::records;

std::vector<std::string> setup_records(testing_support::CapturedLog const& log)
{
    return records(log.out.str(), "panel_app_lib::setup");
}

// The (name, ip) pairs of the installation's multiplayer list.
std::vector<std::pair<std::string, std::string>> listed_servers(fs::path const& own)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto root = mc::read_servers_dat(testing_support::read_bytes(own / "servers.dat"));
    if (!root) return out;
    for (auto const& entry : root->body)
        if (entry.name == "servers")
            for (auto const& item : entry.value.items)
                out.emplace_back(mc::nbt_string_field(item.entries, "name").value_or("?"),
                    mc::nbt_string_field(item.entries, "ip").value_or("?"));
    return out;
}

struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    std::string bytes;
    bool operator==(FileStamp const&) const = default;
};

FileStamp stamp(fs::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_ino, testing_support::read_bytes(path)};
}

void write_server_file(Rig const& rig, std::string const& address)
{
    testing_support::write_bytes(rig.config / "server.json", nlohmann::json {{"address", address}}.dump());
}

// The game as the app sees it: a javaw.exe from a folder of the launcher's Java runtime.
struct RunningGame {
    testing_support::StartedChild child;
    explicit RunningGame(Rig const& rig) : child(rig.root.path() / "runtime" / "java-runtime-delta" / "bin", "javaw.exe", {"wait"})
    {
        EXPECT_TRUE(child.started);
    }
};

TEST(SetupCommands, ServerListedStopsQuietlyWithoutWritingAnything)
{
    struct Case {
        char const* name;
        std::function<void(Rig&)> arrange;
    };
    Case const cases[] {
        {"no folders", [](Rig&) { ::unsetenv("PANEL_GAME_DIR"); ::unsetenv("PANEL_OWN_DIR"); ::unsetenv("APPDATA"); }},
        {"no address in the configuration", [](Rig& rig) { rig.record("2026-12-17T08:00:00.000Z", true); }},
        {"an address that does not parse",
            [](Rig& rig) {
                write_server_file(rig, "play example");
                rig.record("2026-12-17T08:00:00.000Z", true);
            }},
        {"never set up", [](Rig& rig) { write_server_file(rig, "10.0.0.5"); }},
        {"a record that does not count as set up",
            [](Rig& rig) {
                write_server_file(rig, "10.0.0.5");
                rig.record("", false);
            }},
    };
    for (auto const& c : cases) {
        Rig rig;
        c.arrange(rig);
        Harness h;
        testing_support::CapturedLog log;
        EXPECT_EQ(h.call_task("server_listed"), host::Json(false)) << c.name;
        EXPECT_EQ(setup_records(log), std::vector<std::string> {}) << c.name;
        EXPECT_FALSE(fs::exists(rig.own / "servers.dat")) << c.name;
    }

    Rig rig;
    write_server_file(rig, "10.0.0.5");
    rig.record("2026-12-17T08:00:00.000Z", true);
    RunningGame game(rig);
    Harness h;
    testing_support::CapturedLog log;
    EXPECT_EQ(h.call_task("server_listed"), host::Json(false)) << "the game runs";
    EXPECT_EQ(setup_records(log), std::vector<std::string> {});
    EXPECT_FALSE(fs::exists(rig.own / "servers.dat"));
}

TEST(SetupCommands, ServerListedPutsTheServerInOnceAndLogsOnlyAChange)
{
    std::string const written = "INFO setup: the server's entry in the multiplayer list was brought up to date";
    struct Case {
        char const* address;
        char const* ip;
    };
    Case const cases[] {
        {"10.0.0.5", "10.0.0.5"},
        {"10.0.0.5:25566", "10.0.0.5:25566"},
        {"[2001:db8::1]:25566", "[2001:db8::1]:25566"},
        // Written back in brackets, so that the text names the same server when the game reads it.
        {"[2001:db8::1]", "[2001:db8::1]"},
    };
    for (auto const& c : cases) {
        Rig rig;
        write_server_file(rig, c.address);
        rig.record("2026-12-17T08:00:00.000Z", true);
        Harness h;
        {
            testing_support::CapturedLog log;
            EXPECT_EQ(h.call_task("server_listed"), host::Json(true)) << c.address;
            EXPECT_EQ(setup_records(log), std::vector<std::string> {written}) << c.address;
        }
        EXPECT_EQ(listed_servers(rig.own), (std::vector<std::pair<std::string, std::string>> {{"Vashmorrow", c.ip}}));
        auto const before = stamp(rig.own / "servers.dat");
        testing_support::CapturedLog log;
        EXPECT_EQ(h.call_task("server_listed"), host::Json(true)) << c.address << ": already listed";
        EXPECT_EQ(setup_records(log), std::vector<std::string> {}) << c.address;
        EXPECT_EQ(stamp(rig.own / "servers.dat"), before) << c.address;
    }
}

TEST(SetupCommands, ServerListedLeavesAListItCannotReadAndSaysSo)
{
    Rig rig;
    write_server_file(rig, "10.0.0.5");
    rig.record("2026-12-17T08:00:00.000Z", true);
    testing_support::write_bytes(rig.own / "servers.dat", "not a list of servers");
    auto const before = stamp(rig.own / "servers.dat");
    Harness h;
    testing_support::CapturedLog log;
    EXPECT_EQ(h.call_task("server_listed", "setup"), host::Json(false));
    EXPECT_EQ(setup_records(log),
        std::vector<std::string> {"WARN setup: the multiplayer list was left alone: the game's server list could not be "
                                  "read, so it was left as it is"});
    EXPECT_EQ(stamp(rig.own / "servers.dat"), before);
}

}
