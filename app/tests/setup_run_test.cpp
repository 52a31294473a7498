/*
 * Checks the rules a setup run is built from, first as plain functions over tables of values, then
 * through the whole command. The command tests install into temporary folders, fetch from a local
 * server that records its requests, and judge a run by its answer, its events, the files it leaves
 * and its log. Arguments are decoded first, then the window is tested, and only then does the
 * guarded work begin. How many events a refused call leaves shows how far it got.
 */
#include "app/setup_run.hpp"

#include "app/setup_guard.hpp"
#include "captured_log.hpp"
#include "fake_host.hpp"
#include "setup_rig.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <chrono>

namespace {

using app_setup_rig::Rig;
using Harness = testing_support::AppHarness;
using namespace std::chrono;

TEST(SetupRunRules, FrameCapFromTheDisplaysRate)
{
    // No rate, or one below 24, gives the default of 120. From 24 on the rate is rounded up to a
    // multiple of ten and held at 260: 61 gives 70, 144 gives 150, 360 gives 260. The largest
    // 32-bit rate is in the table because adding 9 to it before dividing by ten would wrap around
    // to 8.
    std::pair<std::optional<std::uint32_t>, std::uint32_t> const cases[] {
        {std::nullopt, 120}, {0, 120}, {1, 120}, {23, 120}, {24, 30}, {59, 60}, {60, 60}, {61, 70}, {75, 80},
        {144, 150}, {165, 170}, {240, 240}, {251, 260}, {260, 260}, {360, 260}, {4294967295u, 260}};
    for (auto const& [hz, cap] : cases) EXPECT_EQ(app::frame_cap_from_frequency(hz), cap) << hz.value_or(0);
    // Nothing reports a rate here, so the display gives the default.
    EXPECT_EQ(app::frame_cap_from_display(), 120u);
}

TEST(SetupRunRules, RunTimeInUtcWithTheMillisecondsCut)
{
    // Times before 1970 are held at the epoch, even one millisecond before it. The rest is cut,
    // not rounded: 123999 microseconds are 123.999 ms and give .123, where rounding would give
    // .124. Seven milliseconds must still fill three digits.
    std::pair<system_clock::time_point, char const*> const cases[] {
        {system_clock::time_point {}, "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point {} - milliseconds(1), "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point {} - hours(24 * 400), "1970-01-01T00:00:00.000Z"},
        {sys_days {2026y / December / 17} + hours(8) + minutes(4) + seconds(5) + microseconds(123999),
            "2026-12-17T08:04:05.123Z"},
        {sys_days {2028y / February / 29} + hours(23) + minutes(59) + seconds(59) + milliseconds(999),
            "2028-02-29T23:59:59.999Z"},
        {sys_days {2001y / January / 2} + milliseconds(7), "2001-01-02T00:00:00.007Z"},
    };
    for (auto const& [time, text] : cases) EXPECT_EQ(app::run_time_text(time), text);
}

TEST(SetupRunRules, ArgumentsAreDecodedOrRefusedByName)
{
    struct Case {
        char const* json;
        std::optional<std::string> preset;
        bool keys;
        char const* refused_for; // the argument the refusal names
    };
    // Null counts the same as a missing argument, and gameKeys is then false. Only the type is
    // checked here, so a string that names no preset passes. Nothing is converted: the number 1 is
    // not taken for true.
    Case const cases[] {
        {"{}", std::nullopt, false, nullptr},
        {R"({"preset":null,"gameKeys":null})", std::nullopt, false, nullptr},
        {R"({"preset":"quality","gameKeys":true})", "quality", true, nullptr},
        {R"({"preset":"Quality","gameKeys":false})", "Quality", false, nullptr}, // the work refuses it
        {R"({"preset":5})", std::nullopt, false, "`preset`"},
        {R"({"preset":["quality"]})", std::nullopt, false, "`preset`"},
        {R"({"preset":true})", std::nullopt, false, "`preset`"},
        {R"({"gameKeys":"yes"})", std::nullopt, false, "`gameKeys`"},
        {R"({"gameKeys":1})", std::nullopt, false, "`gameKeys`"},
        {R"({"gameKeys":{}})", std::nullopt, false, "`gameKeys`"},
    };
    for (auto const& c : cases) {
        auto decoded = app::decode_setup_run_args(host::Json::parse(c.json));
        if (c.refused_for) {
            ASSERT_FALSE(decoded) << c.json;
            // Looks for the argument's name alone, so the rest of the refusal can be reworded
            // without touching this test.
            EXPECT_NE(decoded.error().find(c.refused_for), std::string::npos) << decoded.error();
            // A refusal holds no decoded arguments, so the checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(decoded) << c.json;
        EXPECT_EQ(decoded->preset, c.preset) << c.json;
        EXPECT_EQ(decoded->game_keys, c.keys) << c.json;
    }
}

TEST(SetupRunRules, FailureTextsAndTheirLogForm)
{
    using Kind = mc::SetupError::Kind;
    struct Case {
        mc::SetupError error;
        char const* text;
        char const* debug;
    };
    // The step and the message count only for Failed; the other kinds give the same texts whatever
    // step they carry. A Failed message is passed on unchanged as the text, while its log form is
    // quoted, with quotes, backslashes and line breaks escaped, so a message of several lines
    // stays on one line of the log.
    Case const cases[] {
        {{Kind::NoLauncher, mc::SetupStep::Loader, ""},
            "The launcher has not been used on this PC yet. Open it once, sign in, close it and try again.", "NoLauncher"},
        {{Kind::LauncherOpen, mc::SetupStep::Installation, ""}, "Close the launcher first, then try again.",
            "LauncherOpen"},
        {{Kind::GameRunning, mc::SetupStep::Mods, ""}, "Close the game first, then try again.", "GameRunning"},
        {{Kind::Failed, mc::SetupStep::Mods, "a \"b\" c\\d\ne"}, "a \"b\" c\\d\ne",
            R"(Failed { step: Mods, message: "a \"b\" c\\d\ne" })"},
        {{Kind::Failed, mc::SetupStep::Installation, "x"}, "x", R"(Failed { step: Installation, message: "x" })"},
        {{Kind::Failed, mc::SetupStep::Loader, ""}, "", R"(Failed { step: Loader, message: "" })"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(app::setup_error_text(c.error), c.text);
        EXPECT_EQ(app::setup_error_debug(c.error), c.debug);
    }
}

TEST(SetupRunRules, ProgressPayloadKeepsItsKeyOrder)
{
    auto payload = app::setup_progress_payload({mc::SetupStep::Mods, mc::StepState::File, "", 3, 31});
    // Compared as text because the order of the keys is part of the check. Empty texts and zero
    // counts are sent too, not left out.
    EXPECT_EQ(payload.dump(), R"({"step":"mods","state":"file","text":"","done":3,"total":31})");
    payload = app::setup_progress_payload({mc::SetupStep::Server, mc::StepState::Skipped, "its address is not known yet", 0, 0});
    EXPECT_EQ(payload.dump(), R"({"step":"server","state":"skipped","text":"its address is not known yet","done":0,"total":0})");
}

TEST(SetupRunRules, ProfileIconIsTheCarriedPngAsADataAddress)
{
    auto text = app::profile_icon_text();
    std::string const prefix = "data:image/png;base64,";
    ASSERT_TRUE(text.starts_with(prefix));
    std::string encoded = text.substr(prefix.size());
    EXPECT_EQ(encoded.size() % 4, 0u) << "padded with =";
    // Longer than needed, since four characters of base64 give at most three bytes. The decoder
    // reports the true length and the string is cut to it afterwards.
    std::string png(encoded.size(), '\0');
    std::size_t length = 0;
    // With no end pointer given, libsodium reports failure unless it has consumed the whole text,
    // so stray characters after the image fail here.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), encoded.data(), encoded.size(),
                  nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
        0);
    png.resize(length);
    // A PNG starts with 8 bytes of signature and a header chunk of 25, so this also keeps the
    // reads below in range.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width and height are two big-endian 32-bit numbers from byte 16 on, and 0x40 is 64. The
    // length is given because the literal contains zero bytes, at which the string would otherwise
    // end.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x40\0\0\0\x40", 8)) << "64 x 64";
}

// A run on the app's own pool against an HTTPS server on loopback standing in for both hosts.
struct RunRig : Rig {
    // Declared before the harness and so destroyed after it: the server outlasts whatever the app
    // still does on its pool. The base class comes before both, so the folder variables are set
    // when the harness is built.
    pack_server::PackServer server;
    Harness h;
    testing_support::CapturedLog log;
    RunRig()
    {
        // Only the rig's own files are served. The pack's fourth file, the carried resource pack,
        // is not among them.
        for (auto const& file : files) server.add(file.path, file.bytes);
        h.app.agent_testing = server.testing();
        // Without this list the launcher counts as never used and a run stops at once.
        launcher_list();
    }
    Harness::Answer run(host::Json args) { return h.invoke("setup_run", std::move(args), "setup"); }
    // Hands out a copy, so a test can walk the events without holding the host's lock.
    std::vector<testing_support::FakeHost::Event> events()
    {
        std::lock_guard guard(h.host.lock);
        return h.host.events;
    }
};

TEST(SetupRunCommand, AFirstRunInstallsEverythingAndReportsEachStepInOrder)
{
    RunRig r;
    testing_support::write_bytes(r.config / "server.json", R"({"address":"[2001:db8::7]:25565","news":[],"pack":[]})");
    auto answer = r.run({{"preset", "recommended"}, {"gameKeys", true}});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << answer->error();
    EXPECT_EQ((**answer)["ready"], true);
    EXPECT_EQ((**answer)["working"], false);
    EXPECT_EQ((**answer)["wasSetUp"], true);
    EXPECT_FALSE(r.h.app.setup_busy);

    auto events = r.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().label, "panel");
    EXPECT_EQ(events.back().name, "setup://changed");
    std::vector<std::string> steps;
    std::size_t file_reports = 0;
    // Stops one short of the end, because the last event is the panel's and was checked above. The
    // list is known not to be empty here.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].label, "setup");
        ASSERT_EQ(events[i].name, "setup://progress");
        auto const& p = events[i].payload;
        if (p["state"] == "file") {
            // The count is reported before each file and once more after the last, so done runs 0,
            // 1, 2, 3, 4 with a total of 4. The counter is therefore compared first and raised
            // afterwards.
            EXPECT_EQ(p["done"], file_reports);
            EXPECT_EQ(p["total"], 4);
            ++file_reports;
        } else {
            steps.push_back(p["step"].get<std::string>() + " " + p["state"].get<std::string>());
        }
    }
    EXPECT_EQ(file_reports, 5u) << "one a file and one after the last";
    EXPECT_EQ(steps, (std::vector<std::string> {"loader started", "loader done", "mods started", "mods done",
                         "settings started", "settings done", "server started", "server done", "installation started",
                         "installation done"}));

    for (auto const& file : r.files) EXPECT_EQ(testing_support::read_bytes(r.own / file.path), file.bytes) << file.path;
    EXPECT_TRUE(std::filesystem::exists(mc::version_file_path(r.game, app_setup_rig::version_id)));
    auto profiles = nlohmann::json::parse(testing_support::read_bytes(r.game / "launcher_profiles.json"));
    auto const& profile = profiles["profiles"]["vashmorrow"];
    EXPECT_EQ(profile["name"], "Vashmorrow");
    EXPECT_EQ(profile["icon"], app::profile_icon_text());
    EXPECT_EQ(profile["lastVersionId"], app_setup_rig::version_id);
    // Not a text file, so the address and the name are searched for among its raw bytes.
    auto servers = testing_support::read_bytes(r.own / "servers.dat");
    EXPECT_NE(servers.find("[2001:db8::7]"), std::string::npos) << "an IPv6 host keeps its brackets";
    EXPECT_NE(servers.find("Vashmorrow"), std::string::npos);

    auto log = r.log.out.str();
    EXPECT_NE(log.find("setup: started for fabric-loader-0.16.5-26.3 with 4 files"), std::string::npos) << log;
    EXPECT_NE(log.find("setup: finished"), std::string::npos) << log;
    auto const fetched = r.server.requests().size();
    // Three requests although the pack lists four files: the resource pack comes with the program
    // and is not fetched.
    EXPECT_EQ(fetched, 3u);

    // A repeat run finds everything in place and fetches nothing.
    auto again = r.run({{"preset", nullptr}});
    // error() may be read only from a failed answer, hence the double test in the message.
    ASSERT_TRUE(again && *again) << (again && !*again ? again->error() : "");
    EXPECT_EQ(r.server.requests().size(), fetched);
}

TEST(SetupRunCommand, AMissingModStopsTheRunWithItsOwnTextAndLeavesModsAlone)
{
    RunRig r;
    // A file that the pack does not know, to show that a failed run leaves the player's own mods
    // where they are.
    testing_support::write_bytes(r.own / "mods" / "players-own.jar", "mine");
    r.server.answer("mods/beta-2.0.jar", pack_server::Answer::NotFound);
    auto answer = r.run({{"preset", "performance"}});
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_NE(answer->error().find("beta-2.0.jar"), std::string::npos) << answer->error();
    auto log = r.log.out.str();
    // The answer is put through the same quoting as the log, so the test holds for any wording of
    // the failure.
    std::string logged = "setup: stopped: Failed { step: Mods, message: ";
    std::string quoted;
    mc::append_debug_string(quoted, answer->error());
    EXPECT_NE(log.find(logged + quoted + " }"), std::string::npos) << log;
    std::vector<std::string> mods;
    for (auto const& entry : std::filesystem::directory_iterator(r.own / "mods")) mods.push_back(os::path_to_utf8(entry.path().filename()));
    // The server does have alpha, yet it must not be here: a run that fails on one mod puts none
    // of them in place.
    EXPECT_EQ(mods, std::vector<std::string> {"players-own.jar"});
    EXPECT_FALSE(r.h.app.setup_busy);
    EXPECT_EQ(r.events().back().name, "setup://changed");
}

TEST(SetupRunCommand, RefusalsBeforeAnythingIsWritten)
{
    {
        RunRig r;
        // A string, so decoding lets it through and the work itself refuses it. The flag has been
        // taken by then, which is why one change event follows.
        auto answer = r.run({{"preset", "Quality"}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, std::unexpected(std::string("That is not a settings preset.")));
        // The rig creates the config and game folders but not this one, so its absence shows that
        // the run wrote nothing there.
        EXPECT_FALSE(std::filesystem::exists(r.own));
        EXPECT_TRUE(r.server.requests().empty());
        EXPECT_EQ(r.events().size(), 1u) << "only setup://changed";
        EXPECT_FALSE(r.h.app.setup_busy);
    }
    {
        RunRig r;
        // The wrong type fails in decoding, before the guard, so unlike the case above not even
        // the change event is sent.
        auto answer = r.run({{"gameKeys", "yes"}});
        ASSERT_TRUE(answer);
        ASSERT_FALSE(*answer);
        EXPECT_NE(answer->error().find("gameKeys"), std::string::npos);
        EXPECT_TRUE(r.events().empty());
        EXPECT_EQ(r.log.out.str(), "");
    }
    {
        RunRig r;
        // The arguments are decoded before the window test.
        auto answer = r.h.invoke("setup_run", {{"preset", 3}}, "panel");
        ASSERT_TRUE(answer && !*answer);
        EXPECT_NE(answer->error().find("preset"), std::string::npos);
        // The same window with arguments that decode now gets the window's refusal. Together the
        // two calls show which test comes first.
        answer = r.h.invoke("setup_run", {{"preset", "quality"}}, "panel");
        EXPECT_EQ(*answer, std::unexpected(std::string(app::only_setup_window_text)));
        EXPECT_FALSE(std::filesystem::exists(r.own));
    }
    {
        RunRig r;
        // Takes away the list that the rig's constructor wrote, which puts the PC back to one
        // where the launcher was never used.
        std::filesystem::remove(r.game / "launcher_profiles.json");
        auto answer = r.run(host::Json::object());
        EXPECT_EQ(*answer, std::unexpected(std::string(
                               "The launcher has not been used on this PC yet. Open it once, sign in, close it and try again.")));
        EXPECT_NE(r.log.out.str().find("setup: stopped: NoLauncher"), std::string::npos);
    }
}

TEST(SetupRunCommand, WithoutAServerAddressTheServerStepIsSkipped)
{
    RunRig r;
    auto answer = r.run(host::Json::object());
    ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error() : "");
    bool skipped = false;
    // The payload is tested for being an object first, since the change event need not carry one
    // and a lookup by key needs it.
    for (auto const& event : r.events())
        if (event.payload.is_object() && event.payload["step"] == "server" && event.payload["state"] == "skipped") {
            EXPECT_EQ(event.payload["text"], "its address is not known yet");
            skipped = true;
        }
    EXPECT_TRUE(skipped);
}

}
