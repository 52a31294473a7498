/*
 * Runs the app's startup hook against a fake host and temporary folders, comparing its log
 * records, the work it started and the marker files left behind. The hook makes the tray first,
 * then asks for a restart after a crash, deals with the markers, looks at the update feed, and
 * starts the site's and the dock's threads last. A tray or dock failure ends the hook with an
 * error, while an update that cannot start is only logged. Markers on disk carry state from one
 * start to the next, so several tests start the same rig twice. The remaining tests check the
 * choice of update feed and of tray picture directly.
 */
#include "app/lib.hpp"
#include "app/tray.hpp"
#include "host/app_folders.hpp"

#include "captured_log.hpp"
#include "fake_host.hpp"
#include "mc/setup_state.hpp"
#include "testing/scoped_env.hpp"
#include "testing/started_child.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::path_exists;
using testing_support::write_bytes;
using Records = std::vector<std::string>;

// Records are compared as whole lines, so a change in the hook's wording must be made here too.
std::string const tray_record = "INFO tray: Windows shows it at 16 px, the picture drawn for 16 px is used";
#ifdef _WIN32
std::string const restart_record = "INFO app: Windows restarts it after a crash";
#else
std::string const restart_record = "WARN app: could not ask Windows for a restart after a crash: this system has no restart after a crash";
#endif
std::string const no_feed_record = "INFO update: not looking for updates: there is no feed in the app's settings";

// The app with its folders in a temporary folder, named through the environment as the program finds
// them, and thread starters that only note what would have started.
struct HookRig : testing_support::AppHarness {
    // The order of members matters: config and own are built from root, so root has to be declared
    // before them.
    testing_support::TempDir root;
    testing_support::ScopedEnv env;
    fs::path config = root / "config";
    fs::path own = root / "own";
    std::vector<std::string> started;
    // The starters capture this, so a rig must stay where it was built; a copy's or moved rig's
    // starters would still write to the first one.
    app::ThreadStarters starters {
        .mods_update = [this](app::App&) { started.push_back("mods update"); },
        .setup_window = [this](app::App&, app::SetupMode mode) {
            started.push_back(mode == app::SetupMode::Plain ? "setup window" : mode == app::SetupMode::AfterInstaller
                    ? "setup window after the installer" : "setup window after an update");
        },
        .update = [this](app::App&, app::Address const& feed) -> std::expected<void, std::string> {
            started.push_back("update " + feed.text);
            return {};
        },
        .site = [this](app::App&) { started.push_back("site"); },
        .dock = [this](app::App&) -> std::expected<void, std::string> {
            ++docks;
            return dock_result;
        },
    };
    // Counts dock starts over the rig's whole life; start() does not reset it.
    int docks = 0;
    // Default construction means success, so the dock starts without error unless a test puts one
    // here.
    std::expected<void, std::string> dock_result;

    HookRig()
    {
        // Only the game folder is made in advance. The config and own folders are left out so that
        // a test can tell whether the hook or its own preparation made them.
        fs::create_directories(root / "game");
        env.set("PANEL_CONFIG_DIR", config.string());
        env.set("PANEL_GAME_DIR", (root / "game").string());
        env.set("PANEL_OWN_DIR", own.string());
    }

    // One start: the hook's records, in order, and what it started.
    std::pair<Records, std::vector<std::string>> start()
    {
        // A fresh capture and a cleared list make each result cover one start alone, even when the
        // rig is started again.
        testing_support::CapturedLog log;
        started.clear();
        auto done = app::set_up_app(app, starters);
        // The error is read only when the check fails; a successful result has none to read.
        EXPECT_TRUE(done.has_value()) << done.error();
        // Only records under panel_app_lib are kept, so lines logged by other parts do not disturb
        // the comparison.
        return {testing_support::records(log.out.str(), "panel_app_lib"), started};
    }

    // Writes a setup record that differs between cases only in whether it ended (done_at) and
    // whether a setup was ever completed (set_up_once). Either one is enough to stop the first
    // offer; with done_at empty and set_up_once false the setup is still offered.
    void record_setup(std::string done_at, bool set_up_once)
    {
        mc::State state;
        state.pack_name = "Rig";
        state.pack_version = "1";
        state.game = "26.3";
        state.loader = "0.16.5";
        state.done_at = std::move(done_at);
        state.set_up_once = set_up_once;
        fs::create_directories(own);
        ASSERT_TRUE(mc::write_setup_state(own, state).has_value());
    }
};

// Builds the full list for a start without an update feed: the marker records sit between the
// restart record and the one about the missing feed. Tests that set a feed have to write out their
// own list.
Records hook_records(std::vector<std::string> const& markers)
{
    Records out {tray_record, restart_record};
    out.insert(out.end(), markers.begin(), markers.end());
    out.push_back(no_feed_record);
    return out;
}

// The game as the launcher starts it: a javaw.exe from the launcher's own Java runtime folder.
struct RunningGame {
    testing_support::StartedChild child;
    explicit RunningGame(fs::path const& root)
        : child(root / "runtime" / "java-runtime-gamma" / "bin", "javaw.exe", {"wait"})
    {
    }
};

TEST(StartupHook, FirstStartOffersTheSetupOnce)
{
    HookRig rig;
    // Nothing has been prepared, so no marker, record or config folder exists, and the hook has to
    // make the config folder itself.
    auto [records, started] = rig.start();
    EXPECT_EQ(records, hook_records({"INFO setup: offered on the first start"}));
    EXPECT_EQ(started, (std::vector<std::string> {"setup window", "site"}));
    EXPECT_EQ(testing_support::read_bytes(rig.config / "setup-offered"), "");

    ASSERT_EQ(rig.host.trays.size(), 1u);
    auto const& tray = rig.host.trays[0];
    EXPECT_EQ(tray.id, "main");
    EXPECT_EQ(tray.tooltip, "Vashmorrow");
    EXPECT_EQ(tray.side, 16);
    ASSERT_TRUE(tray.rgba.has_value());
    // The host must receive the carried 16 px picture byte for byte, matching the side checked
    // above.
    EXPECT_EQ(std::string(tray.rgba->begin(), tray.rgba->end()), app::tray_picture(16));
    ASSERT_EQ(tray.items.size(), 2u);
    EXPECT_EQ(tray.items[0].id, "setup");
    EXPECT_EQ(tray.items[1].id, "quit");

    // The marker left by the first start is the only difference now: no setup record is logged and
    // only the site starts.
    auto second = rig.start();
    EXPECT_EQ(second.first, hook_records({}));
    EXPECT_EQ(second.second, std::vector<std::string> {"site"});
}

// Every start is on a PC without the game running; each case prepares the config and installation
// folders, then the hook's records, what it started and the markers left are compared.
TEST(StartupHook, MarkerFiles)
{
    // markers holds just the records between the fixed ones, and started leaves out the site,
    // which the loop adds. present and absent are names inside the config folder.
    struct Case {
        char const* name;
        std::function<void(HookRig&)> prepare;
        Records markers;
        std::vector<std::string> started;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Both helpers return a function that keeps its own copy of the name pointer, to be called
    // later with the case's rig. A file or a folder under the same name lets the cases show which
    // kind counts.
    auto file = [](char const* name) { return [name](HookRig& rig) { write_bytes(rig.config / name, "x"); }; };
    auto folder = [](char const* name) { return [name](HookRig& rig) { fs::create_directories(rig.config / name); }; };
    // The cases follow the order of precedence. An update marker is handled first and puts off the
    // rest; then comes the installer's marker, and last the first offer, which is skipped after an
    // earlier offer or a completed setup. The two one-time markers must be files, whereas
    // setup-offered counts in any form.
    Case const cases[] = {
        {"after the installer", file("setup-after-install"), {"INFO setup: opened after the installer"},
            {"setup window after the installer"}, {"setup-offered"}, {"setup-after-install"}},
        {"after an update, the installer's marker waits",
            [](HookRig& rig) {
                // With both markers present, this start takes only the update's. It opens no setup
                // window and records no offer, so the installer's marker is still there for a
                // later start.
                write_bytes(rig.config / "app-updated", "");
                write_bytes(rig.config / "setup-after-install", "");
            },
            {"INFO app: started after an update to 1.0.1"}, {"mods update"}, {"setup-after-install"},
            {"app-updated", "setup-offered"}},
        {"an update marker that is a folder counts as none", folder("app-updated"),
            {"INFO setup: offered on the first start"}, {"setup window"}, {"app-updated", "setup-offered"}, {}},
        {"offered before", file("setup-offered"), {}, {}, {"setup-offered"}, {}},
        {"offered as a folder", folder("setup-offered"), {}, {}, {"setup-offered"}, {}},
#ifndef _WIN32 // a link needs a privilege on Windows
        {"offered as a link to nothing",
            [](HookRig& rig) {
                fs::create_directories(rig.config);
                // The link's target does not exist, yet the name is taken, and that alone counts
                // as offered before.
                fs::create_symlink(rig.root / "nowhere", rig.config / "setup-offered");
            },
            {}, {}, {}, {}},
#endif
        {"the installer's marker as a folder", folder("setup-after-install"),
            {"INFO setup: offered on the first start"}, {"setup window"}, {"setup-after-install", "setup-offered"}, {}},
        {"a setup recorded as done", [](HookRig& rig) { rig.record_setup("2026-12-17T08:00:00.000Z", false); }, {}, {},
            {}, {"setup-offered"}},
        {"a setup recorded as done once", [](HookRig& rig) { rig.record_setup("", true); }, {}, {}, {},
            {"setup-offered"}},
        {"a record of a run that never ended", [](HookRig& rig) { rig.record_setup("", false); },
            {"INFO setup: offered on the first start"}, {"setup window"}, {"setup-offered"}, {}},
        {"a record that cannot be read", [](HookRig& rig) { write_bytes(rig.own / "setup-state.json", "{"); },
            {"INFO setup: offered on the first start"}, {"setup window"}, {"setup-offered"}, {}},
        {"a config folder that cannot be made",
            [](HookRig& rig) {
                write_bytes(rig.root / "file", "");
                // A path below a plain file can never become a folder. The offer could not be
                // remembered there, so the setup is not offered at all; otherwise it would come
                // back on every start.
                rig.config = rig.root / "file" / "config";
                // The rig's constructor has already exported the old path, so changing the member
                // alone would not reach the app.
                rig.env.set("PANEL_CONFIG_DIR", rig.config.string());
            },
            {}, {}, {}, {"setup-offered"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new rig, so no marker, record or variable passes from one case to the
        // next.
        HookRig rig;
        c.prepare(rig);
        auto [records, started] = rig.start();
        EXPECT_EQ(records, hook_records(c.markers));
        auto expected = c.started;
        // The site is started whatever the markers say, and after anything they led to.
        expected.push_back("site");
        EXPECT_EQ(started, expected);
        for (auto const& name : c.present) EXPECT_TRUE(path_exists(rig.config / name)) << name;
        for (auto const& name : c.absent) EXPECT_FALSE(path_exists(rig.config / name)) << name;
    }
}

TEST(StartupHook, WhileTheGameRunsNoMarkerIsTouched)
{
    HookRig rig;
    // Declared after the rig, so the process is gone before the rig removes the folder its program
    // lies in.
    RunningGame game(rig.root.path());
    // Without a running process the checks below would test an ordinary start, so the test stops
    // here.
    ASSERT_TRUE(game.child.started);
    write_bytes(rig.config / "setup-after-install", "");

    auto [records, started] = rig.start();
    // The installer's marker would normally open the setup window. With the game running it is
    // neither used nor removed, no offer is recorded, and a later start can still act on it.
    EXPECT_EQ(records, hook_records({}));
    EXPECT_EQ(started, std::vector<std::string> {"site"});
    EXPECT_TRUE(path_exists(rig.config / "setup-after-install"));
    EXPECT_FALSE(path_exists(rig.config / "setup-offered"));

    // The update's note is taken all the same: the mods update waits for the game itself.
    write_bytes(rig.config / "app-updated", "");
    auto after_update = rig.start();
    EXPECT_EQ(after_update.first, hook_records({"INFO app: started after an update to 1.0.1"}));
    EXPECT_EQ(after_update.second, (std::vector<std::string> {"mods update", "site"}));
    EXPECT_FALSE(path_exists(rig.config / "app-updated"));
    EXPECT_TRUE(path_exists(rig.config / "setup-after-install"));
}

// An empty or relative PANEL_CONFIG_DIR counts as unset: the markers are those of the app's own config
// folder, and nothing is written relative to the working folder.
TEST(StartupHook, ARelativeConfigFolderCountsAsUnset)
{
    HookRig rig;
    fs::create_directories(rig.root / "work");
    // The working folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    auto const previous = fs::current_path();
    fs::current_path(rig.root / "work");
#ifdef _WIN32
    // Windows names the app's own folder through the shell, which no variable moves: the marker is taken
    // away there before and after.
    auto const own_config = host::app_config_dir(app::identifier).value();
#else
    rig.env.set("XDG_CONFIG_HOME", (rig.root / "xdg").string());
    auto const own_config = rig.root / "xdg" / app::identifier;
#endif
    for (char const* value : {"relative/config", ""}) {
        SCOPED_TRACE(value);
        // Each value needs a first start of its own: the marker left by the first pass would
        // otherwise make the second count as offered before. Removing a file that is not there is
        // no error.
        fs::remove(own_config / "setup-offered");
        rig.env.set("PANEL_CONFIG_DIR", std::string(value));
        auto started = rig.start().second;
        EXPECT_EQ(started, (std::vector<std::string> {"setup window", "site"}));
        EXPECT_TRUE(path_exists(own_config / "setup-offered"));
        // A relative path used as it stands would have left a folder here.
        EXPECT_TRUE(fs::is_empty(rig.root / "work"));
    }
    fs::remove(own_config / "setup-offered");
    // This comes before the rig is destroyed, since Windows does not remove a folder that is some
    // process's working folder.
    fs::current_path(previous);
}

TEST(StartupHook, TheUpdateStartsWithAValidFeed)
{
    HookRig rig;
    // With the offer already recorded, the marker step stays silent and only the update's
    // behaviour shows in the results.
    write_bytes(rig.config / "setup-offered", "");
    rig.context.config = nlohmann::ordered_json::parse(
        R"({"plugins":{"updater":{"endpoints":["https://vashmorrow.example/updates/latest.json"],"pubkey":"a2V5"}}})");
    auto [records, started] = rig.start();
    // No record is written when the update starts; the starter having been called with the feed's
    // address is the evidence.
    EXPECT_EQ(records, (Records {tray_record, restart_record}));
    EXPECT_EQ(started, (std::vector<std::string> {"update https://vashmorrow.example/updates/latest.json", "site"}));

    // Replaces the rig's starter for the next start. start() still expects success, so this
    // failure may appear as an ERROR record but must not fail the hook.
    rig.starters.update = [](app::App&, app::Address const&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
    };
    EXPECT_EQ(rig.start().first,
        (Records {tray_record, restart_record, "ERROR update: could not start: Resource temporarily unavailable"}));
}

// The test build's key stands in for the carried one, which is empty in the configuration the program
// carries: without it the program does not look for updates.
TEST(StartupHook, TheTestBuildsKeyStandsInForTheCarriedOne)
{
    HookRig rig;
    write_bytes(rig.config / "setup-offered", "");
    rig.context.config = nlohmann::ordered_json::parse(
        R"({"plugins":{"updater":{"endpoints":["https://vashmorrow.example/updates/latest.json"],"pubkey":""}}})");
    // The feed is valid here, so the empty key alone stops the update, and the record names that
    // reason.
    EXPECT_EQ(rig.start().first, (Records {tray_record, restart_record,
                                     "INFO update: not looking for updates: the app carries no updater key"}));
    app::UpdateTesting testing;
    testing.pubkey = "a2V5";
    // The app is given the address of a local object, which therefore has to stay alive through
    // the start below. The configuration is unchanged and its key still empty.
    rig.app.update_testing = &testing;
    EXPECT_EQ(rig.start().second,
        (std::vector<std::string> {"update https://vashmorrow.example/updates/latest.json", "site"}));
}

TEST(StartupHook, ATrayThatCannotBeMadeEndsTheHook)
{
    HookRig rig;
    rig.host.tray_failure = "the tray icon cannot be made";
    testing_support::CapturedLog log;
    // Called directly because start() treats a failed hook as a test failure.
    auto done = app::set_up_app(rig.app, rig.starters);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "the tray icon cannot be made");
    // The picture is chosen and logged before the tray is made, and the restart record would come
    // after it, so its absence shows where the hook stopped.
    EXPECT_EQ(testing_support::records(log.out.str(), "panel_app_lib"), Records {tray_record});
    EXPECT_TRUE(rig.started.empty());
    // The config folder was never made, so the marker step was not reached either.
    EXPECT_FALSE(path_exists(rig.config));
}

TEST(UpdaterSettings, ReasonsInOrder)
{
    std::string const no_feed = "there is no feed in the app's settings";
    std::string const no_key = "the app carries no updater key";
    std::string const unreadable = "the feed's address cannot be read";
    // The quotes are part of the value, so it can be joined into the JSON pieces below as a
    // complete string.
    std::string const feed = R"("https://vashmorrow.example/updates/latest.json")";
    struct Case {
        std::string config;
        // A key passed in here takes the place of the configured one; an empty one leaves the
        // configuration's key to be judged.
        std::string key;
        std::string reason; // empty: the feed is read
    } const cases[] = {
        {"{}", "", no_feed},
        {R"({"plugins":[]})", "", no_feed},
        {R"({"plugins":{"updater":"x"}})", "", no_key},
        {R"({"plugins":{"updater":null}})", "", no_key},
        {R"({"plugins":{"updater":{"endpoints":[)" + feed + "]}}}", "", no_key},
        {R"({"plugins":{"updater":{"endpoints":[)" + feed + R"(],"pubkey":5}}})", "", no_key},
        {R"({"plugins":{"updater":{"endpoints":[)" + feed + R"(],"pubkey":" \t\n "}}})", "", no_key},
        {R"({"plugins":{"updater":{"pubkey":"k"}}})", "", no_feed},
        {R"({"plugins":{"updater":{"endpoints":)" + feed + R"(,"pubkey":"k"}}})", "", no_feed},
        {R"({"plugins":{"updater":{"endpoints":[],"pubkey":"k"}}})", "", no_feed},
        {R"({"plugins":{"updater":{"endpoints":[5,)" + feed + R"(],"pubkey":"k"}}})", "", no_feed},
        {R"({"plugins":{"updater":{"endpoints":["not an address"],"pubkey":"k"}}})", "", unreadable},
        {R"({"plugins":{"updater":{"endpoints":["/updates/latest.json"],"pubkey":"k"}}})", "", unreadable},
        {R"({"plugins":{"updater":{"endpoints":[)" + feed + R"(,"not an address"],"pubkey":"k"}}})", "", ""},
        {R"({"plugins":{"updater":{"endpoints":[)" + feed + R"(],"pubkey":""}}})", "test key", ""},
        {R"({"plugins":{"updater":"x"}})", "test key", no_feed},
        {"{}", "test key", no_feed},
    };
    for (auto const& c : cases) {
        auto result = app::update_feed(nlohmann::ordered_json::parse(c.config), c.key);
        if (c.reason.empty()) {
            // A wrong result ends the test here, because the next lines would read a value that
            // does not exist.
            ASSERT_TRUE(result.has_value()) << c.config << ": " << result.error();
            EXPECT_EQ(result->text, "https://vashmorrow.example/updates/latest.json");
            EXPECT_EQ(result->host, "vashmorrow.example");
        } else {
            ASSERT_FALSE(result.has_value()) << c.config;
            EXPECT_EQ(result.error(), c.reason) << c.config;
        }
    }
}

TEST(TrayPicture, ChosenBySmallIconSize)
{
    // The smallest carried side that is not below the asked size is taken, so 17 gives 20 and 25
    // gives 32. Beyond the largest, 48 is used, as for 1000.
    std::pair<int, int> const cases[] = {
        {16, 16}, {17, 20}, {18, 20}, {24, 24}, {25, 32}, {40, 40}, {41, 48}, {1000, 48},
    };
    for (auto [size, side] : cases) EXPECT_EQ(app::tray_picture_side(size), side) << size;
}

// Each carried picture is a whole square of its side, transparent at its corners and opaque in its middle.
TEST(TrayPicture, EachCarriedPictureFitsItsSide)
{
    for (int side : {16, 20, 24, 32, 40, 48}) {
        auto picture = app::tray_picture(side);
        // Four bytes make a pixel, so side 16 needs 16 * 16 * 4 = 1024 bytes. Checking this first
        // keeps the reads below inside the picture.
        ASSERT_EQ(picture.size(), static_cast<std::size_t>(side * side * 4)) << side;
        // Rows follow one another and alpha is a pixel's fourth byte: at side 16 the corner (15,
        // 15) is pixel 255, and 255 * 4 + 3 = 1023 is the last byte. The cast matters where char
        // is signed, since full opacity would otherwise read as -1.
        auto alpha = [&](int x, int y) { return static_cast<unsigned char>(picture[(y * side + x) * 4 + 3]); };
        EXPECT_EQ(alpha(0, 0), 0) << side;
        EXPECT_EQ(alpha(side - 1, side - 1), 0) << side;
        EXPECT_EQ(alpha(side / 2, side / 2), 255) << side;
    }
    // A side that is not carried gives an empty picture, not the nearest one; tray_picture_side
    // has to be asked first.
    EXPECT_TRUE(app::tray_picture(64).empty());
}

// The dock's thread comes last, every start; one that cannot be started fails the hook with its error.
TEST(StartupHook, TheDockStartsLastAndItsFailureFailsTheHook)
{
    HookRig rig;
    auto [records, started] = rig.start();
    EXPECT_EQ(rig.docks, 1);
    rig.dock_result = std::unexpected(std::string("failed to spawn thread: Resource temporarily unavailable"));
    // The hook is called without start(), so the first start's entries have to be cleared by hand,
    // or "site" could be left over from them.
    rig.started.clear();
    auto done = app::set_up_app(rig.app, rig.starters);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), "failed to spawn thread: Resource temporarily unavailable");
    // One dock start from each of the two runs; the failed attempt counts as well, because the
    // starter adds to the count before it returns the error.
    EXPECT_EQ(rig.docks, 2);
    ASSERT_FALSE(rig.started.empty());
    EXPECT_EQ(rig.started.back(), "site") << "the site's thread is started before the dock's";
}

}
