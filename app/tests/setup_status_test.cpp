/*
 * Checks the setup status that the windows are shown: how it is drawn from the folders, the
 * setup's record, the launcher's profile and the machine, and how it is written as JSON. Most
 * tests arrange an installation with the rig and then read the status directly, while tables of
 * values cover the sums and choices behind single fields. Calls go through the host where the
 * short and the full form are compared, or where several calls have to share one read of the pack.
 */
#include "app/setup_status.hpp"

#include "app/setup_guard.hpp"
#include "app/setup_run.hpp"
#include "fake_host.hpp"
#include "mc/presets.hpp"
#include "setup_rig.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>

namespace {

using app_setup_rig::Rig;
using Harness = testing_support::AppHarness;

constexpr std::uint64_t gib = 1ull << 30;
constexpr std::uint64_t mib = 1ull << 20;

TEST(SetupStatus, NoFoldersGiveTheEmptyView)
{
    testing_support::TempDir config;
    testing_support::ScopedEnv env;
    env.set("PANEL_CONFIG_DIR", os::path_to_utf8(config.path()));
    env.set("PANEL_GAME_DIR", std::nullopt);
    env.set("PANEL_OWN_DIR", std::nullopt);
    // The program's fallback for finding the game folder. Left set, it could lead the read to a
    // real installation on the machine that runs the test.
    env.set("APPDATA", std::nullopt);
    Harness h;
    auto view = app::read_setup_status(h.app);
    // The whole text is compared, which fixes the order of the keys and also which fields are null
    // and which are empty or zero when unknown: preset is null, but suggested is an empty string.
    EXPECT_EQ(app::write_setup_view(view).dump(),
        R"({"name":"Vashmorrow","problem":"This PC has no folder for the game.","launcherFound":false,)"
        R"("launcherOpen":false,"gameRunning":false,"working":false,"ready":false,"wasSetUp":false,"update":false,)"
        R"("launcherMustClose":false,"game":"","loader":"","mods":0,"shaderPack":false,"downloadMb":0.0,)"
        R"("missingFiles":0,"ramGb":0,"memoryGb":0,"suggested":"","graphics":null,"preset":null,"chosen":null,)"
        R"("keyChanges":[],"modKeys":[],"keysChosen":null,"keysNow":null,"hasServer":false})");
}

struct RecordCase {
    char const* name;
    // Runs on a new rig, where only the pack and the empty game folder exist, and puts in place
    // whatever the case needs.
    std::function<void(Rig&)> arrange;
    bool launcher_found, must_close, ready, was_set_up, update;
    std::uint64_t missing;
};

TEST(SetupStatus, ReadyUpdateAndWasSetUpFollowTheRecord)
{
    // Nothing installed means four missing files, the rig's three and the carried resource pack.
    // launcherMustClose is expected where the setup's profile is absent or names another version.
    // A ready installation needs the files, the loader and the profile, and no update pending.
    RecordCase const cases[] {
        {"fresh PC, launcher used once", [](Rig& r) { r.launcher_list(); }, true, true, false, false, false, 4},
        {"no launcher list at all", [](Rig&) {}, false, true, false, false, false, 4},
        {"completed setup of this pack", [](Rig& r) { r.complete_setup(); }, true, false, true, true, false, 0},
        {"the pack got a new version",
            [](Rig& r) {
                r.complete_setup();
                // Replaces the record with one for version 0 while pack.json says 1. No file is
                // missing, but the installation is no longer ready, because the record names an
                // older pack.
                r.record("2026-12-17T08:00:00.000Z", true, "0");
            },
            true, false, false, true, true, 0},
        {"a run after a completed one stopped",
            [](Rig& r) {
                r.complete_setup();
                // An empty time marks a run that did not finish. As a setup was completed once
                // before, this counts as an update still to be done.
                r.record("", true);
            },
            true, false, false, true, true, 0},
        {"a first run stopped after everything was in place",
            [](Rig& r) {
                r.complete_setup();
                // The same unfinished record, but with no completed setup before it: there is
                // nothing to update, and the installation is judged by what is in place, so it is
                // ready.
                r.record("", false);
            },
            true, false, true, false, false, 0},
        {"everything in place without a record",
            [](Rig& r) {
                r.profile();
                r.loader();
                r.place_files();
            },
            true, false, true, false, false, 0},
        {"a mod switched off with its own bytes",
            [](Rig& r) {
                r.complete_setup();
                // Switching a mod off only adds a suffix to its name. The bytes still match, so
                // the file is not missing and the player's choice does not call for another run.
                std::filesystem::rename(r.own / "mods/beta-2.0.jar", r.own / "mods/beta-2.0.jar.disabled");
            },
            true, false, true, true, false, 0},
        {"a mod with other bytes",
            [](Rig& r) {
                r.complete_setup();
                testing_support::write_bytes(r.own / "mods/beta-2.0.jar", "changed");
            },
            true, false, false, true, false, 1},
        {"no loader version file",
            [](Rig& r) {
                r.complete_setup();
                // The loader's version file is not a file of the pack, so ready turns false while
                // the missing count stays 0.
                std::filesystem::remove_all(r.game / "versions");
            },
            true, false, false, true, false, 0},
        {"profile of another version",
            [](Rig& r) {
                r.complete_setup();
                r.profile("-Xmx4G", "fabric-loader-0.16.4-26.3");
            },
            true, true, false, true, false, 0},
    };
    for (auto const& c : cases) {
        // A new rig and a new harness for each case, so neither files nor hashes kept from one
        // case can reach the next.
        Rig rig;
        c.arrange(rig);
        Harness h;
        auto view = app::read_setup_status(h.app);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.problem, std::nullopt);
        EXPECT_EQ(view.launcherFound, c.launcher_found);
        EXPECT_EQ(view.launcherMustClose, c.must_close);
        EXPECT_EQ(view.ready, c.ready);
        EXPECT_EQ(view.wasSetUp, c.was_set_up);
        EXPECT_EQ(view.update, c.update);
        EXPECT_EQ(view.missingFiles, c.missing);
        // From here on the values are the same for every case, as they come from the pack and not
        // from what is installed.
        EXPECT_EQ(view.game, "26.3");
        EXPECT_EQ(view.loader, "0.16.5");
        EXPECT_EQ(view.mods, 2u);
        EXPECT_TRUE(view.shaderPack);
        EXPECT_FALSE(view.working);
        EXPECT_FALSE(view.gameRunning);
        EXPECT_FALSE(view.launcherOpen); // the game folder is set by PANEL_GAME_DIR
        EXPECT_EQ(view.chosen.has_value(), std::filesystem::exists(rig.own / "setup-state.json"));
    }
}

TEST(SetupStatus, DownloadSizeCountsEveryFileOfThePack)
{
    Rig rig;
    Harness h;
    auto view = app::read_setup_status(h.app);
    double total = 0;
    for (auto const& file : rig.pack().files) total += static_cast<double>(file.size);
    EXPECT_EQ(view.downloadMb, std::round(total * 10 / 1048576) / 10);

    // The size is rounded to one decimal, so the edges lie at half tenths: 0.05 MB is 52428.8
    // bytes, which puts 52428 at 0.0 and 52429 at 0.1. In the same way 1.05 MB is 1101004.8 bytes,
    // and 1101005 gives 1.1.
    std::vector<std::pair<std::uint64_t, double>> const sizes {
        {0, 0.0}, {52428, 0.0}, {52429, 0.1}, {1048576, 1.0}, {1100000, 1.0}, {1101005, 1.1}, {13107200, 12.5}};
    for (auto const& [bytes, mb] : sizes) EXPECT_EQ(app::download_mb({mc::PackFile {"mods/a.jar", "", "", bytes}}), mb) << bytes;
    EXPECT_EQ(app::write_setup_view(app::SetupView {.downloadMb = 12.5}).at("downloadMb").dump(), "12.5");
}

TEST(SetupStatus, MemoryOfThePcAndOfTheGame)
{
    struct Case {
        std::optional<std::uint64_t> bytes;
        std::uint64_t ram, game;
    };
    // The PC's memory is rounded to the nearest GiB, so 5 GiB and 512 MiB count as 6. The game
    // gets half of that up to 16, then less than half, 9 of 20 and 10 of 24, and no more than 12;
    // unknown memory gives it 2. For the largest value the plain quotient is expected, since
    // adding half a GiB to round it would overflow.
    Case const cases[] {
        {std::nullopt, 0, 2},
        {4 * gib, 4, 2},
        {5 * gib + 511 * mib, 5, 2},
        {5 * gib + 512 * mib, 6, 3},
        {7 * gib + 512 * mib, 8, 4},
        {8 * gib, 8, 4},
        {15 * gib + 900 * mib, 16, 8},
        {16 * gib, 16, 8},
        {19 * gib + 512 * mib, 20, 9},
        {23 * gib + 512 * mib, 24, 10},
        {32 * gib, 32, 12},
        {512 * gib, 512, 12},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max() / gib, 12},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(app::ram_gb_from(c.bytes), c.ram) << c.bytes.value_or(0);
        EXPECT_EQ(app::game_memory_gb_from(c.bytes), c.game) << c.bytes.value_or(0);
    }

    mc::LauncherProfile profile {"Vashmorrow", "x", std::nullopt, std::nullopt};
    // The second argument counts only when there is no profile. A profile that sets no maximum
    // gives 2 instead, and -Xms does not count as one. Whole gigabytes are reported, so 512M comes
    // out as 0.
    EXPECT_EQ(app::profile_memory_gb(std::nullopt, 12), 12u);
    EXPECT_EQ(app::profile_memory_gb(profile, 12), 2u);
    profile.javaArgs = "-Xmx512M -XX:+UseG1GC";
    EXPECT_EQ(app::profile_memory_gb(profile, 12), 0u);
    profile.javaArgs = "-Xms4G";
    EXPECT_EQ(app::profile_memory_gb(profile, 12), 2u);
    profile.javaArgs = "-Xmx6G";
    EXPECT_EQ(app::profile_memory_gb(profile, 12), 6u);
}

TEST(SetupStatus, TheViewTakesTheProfilesMemory)
{
    Rig rig;
    rig.profile("-Xmx512M");
    Harness h;
    EXPECT_EQ(app::read_setup_status(h.app).memoryGb, 0u);
    rig.profile(std::nullopt);
    EXPECT_EQ(app::read_setup_status(h.app).memoryGb, 2u);
    // Writes the list again without the setup's profile, so the view falls back to the amount
    // worked out for this PC. The same harness is used throughout, which shows that the profile is
    // read anew each time.
    rig.launcher_list();
    EXPECT_EQ(app::read_setup_status(h.app).memoryGb, app::game_memory_gb());
}

TEST(SetupStatus, SuggestedPresetForThePc)
{
    auto facts = [](std::uint64_t memory, std::uint32_t threads, std::optional<std::uint64_t> vram) {
        app::MachineFacts f;
        f.memory_gb = memory;
        f.threads = threads;
        if (vram) f.graphics = app::Graphics {"Card", *vram};
        return f;
    };
    struct Case {
        app::MachineFacts facts;
        char const* expected;
    };
    // Too little of any one thing is enough for performance: memory below 12, four threads or
    // fewer, or a card with little memory. Zero memory or threads means unknown and does not count
    // against the PC, and neither does a missing card. Quality starts at 7500 of card memory, but
    // 12 of main memory or five threads hold it back to recommended.
    Case const cases[] {
        {facts(16, 8, 8192), "quality"},
        {facts(16, 8, 6144), "recommended"},
        {facts(16, 8, 1536), "performance"},
        {facts(8, 8, 8192), "performance"},
        {facts(11, 16, 8192), "performance"},
        {facts(12, 16, 8192), "recommended"},
        {facts(32, 4, 8192), "performance"},
        {facts(32, 5, 8192), "recommended"},
        {facts(16, 8, std::nullopt), "recommended"},
        {facts(0, 0, 8192), "recommended"},  // nothing known about memory or threads
        {facts(0, 0, 1000), "performance"},
        {facts(16, 8, 7500), "quality"},
        {facts(16, 8, 7499), "recommended"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(app::suggest_preset(c.facts), c.expected)
            << c.facts.memory_gb << " " << c.facts.threads << " " << (c.facts.graphics ? c.facts.graphics->memory_mb : 0);
}

TEST(SetupStatus, PresetAndKeysOfASetUpInstallation)
{
    Rig rig;
    Harness h;
    auto fresh = app::read_setup_status(h.app);
    EXPECT_EQ(fresh.preset, std::nullopt);
    EXPECT_EQ(fresh.keysNow, std::nullopt);
    EXPECT_EQ(fresh.keysChosen, std::nullopt);
    EXPECT_FALSE(fresh.keyChanges.empty()); // the carried owner's settings change some of the game's keys
    for (auto const& row : fresh.modKeys) EXPECT_EQ(row.standard, "");

    rig.complete_setup();
    // Puts other settings in place than the record names, so that the two fields below must
    // differ: preset is what the installation has now, chosen is what the record says.
    ASSERT_TRUE(mc::apply_preset(rig.own, mc::Preset::Performance, "26.3", std::nullopt, 120).left.empty());
    auto view = app::read_setup_status(h.app);
    EXPECT_EQ(view.preset, "performance");
    EXPECT_EQ(view.chosen, "recommended");
    EXPECT_EQ(view.keysChosen, true);
    ASSERT_TRUE(view.keysNow.has_value());
    // Stops the test on unequal lengths, because the loop uses one index for both lists.
    ASSERT_EQ(view.keysNow->size(), view.keyChanges.size());
    for (std::size_t i = 0; i < view.keyChanges.size(); ++i) {
        EXPECT_EQ((*view.keysNow)[i].action, view.keyChanges[i].action);
        EXPECT_EQ((*view.keysNow)[i].key, view.keyChanges[i].key);
        EXPECT_EQ((*view.keysNow)[i].now, view.keyChanges[i].standard); // options.txt binds none of them yet
    }
    auto json = app::write_setup_view(view);
    std::vector<std::string> keys;
    for (auto const& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"name", "problem", "launcherFound", "launcherOpen", "gameRunning", "working",
                        "ready", "wasSetUp", "update", "launcherMustClose", "game", "loader", "mods", "shaderPack",
                        "downloadMb", "missingFiles", "ramGb", "memoryGb", "suggested", "graphics", "preset", "chosen",
                        "keyChanges", "modKeys", "keysChosen", "keysNow", "hasServer"}));
    ASSERT_FALSE(json["keyChanges"].empty());
    EXPECT_EQ(json["keyChanges"][0].dump().find(R"({"action":)"), 0u);
    EXPECT_NE(json["keyChanges"][0].dump().find(R"(,"key":)"), std::string::npos);
    EXPECT_NE(json["keysNow"][0].dump().find(R"(,"now":)"), std::string::npos);
}

TEST(SetupStatus, ServerAddressOfTheConfiguration)
{
    Rig rig;
    Harness h;
    EXPECT_FALSE(app::read_setup_status(h.app).hasServer);
    // Written between two reads of one harness, so the address must be looked up at each read and
    // not kept from the start.
    testing_support::write_bytes(rig.config / "server.json", R"({"address":"play.example.org","news":[],"pack":[]})");
    EXPECT_TRUE(app::read_setup_status(h.app).hasServer);
}

TEST(SetupStatus, BriefIsTheViewsFourFlags)
{
    // Three states: nothing installed, a completed setup, and a completed setup followed by a run
    // that stopped.
    for (int arrangement = 0; arrangement < 3; ++arrangement) {
        Rig rig;
        if (arrangement >= 1) rig.complete_setup();
        if (arrangement == 2) rig.record("", true);
        Harness h;
        auto state = h.invoke("setup_state", host::Json::object(), "panel");
        auto brief = h.invoke("setup_brief", host::Json::object(), "panel");
        ASSERT_TRUE(state && *state && brief && *brief) << arrangement;
        // Built in the order the short form uses and compared as text, so an extra key or another
        // order fails as well.
        host::Json expected = host::Json::object();
        for (auto key : {"ready", "wasSetUp", "update", "launcherFound"}) expected[key] = (**state)[key];
        EXPECT_EQ((**brief).dump(), expected.dump()) << arrangement;
    }
}

// Polls that pile up while the pack is hashed share the read under way; a read that began before a setup
// started or ended is not shared with a call made after.
TEST(SetupStatus, CallsWhileAReadIsUnderWayShareIt)
{
    Rig rig;
    rig.complete_setup();
    Harness h;
    auto const files = rig.pack().files.size();
    // Every worker held, so that the reads asked for below wait, in order, behind them.
    std::promise<void> gate;
    std::shared_future<void> held = gate.get_future().share();
    // Here no worker stays free, so neither read can begin before all four calls have been made.
    for (std::size_t i = 0; i < h.app.tasks.workers(); ++i) h.app.tasks.post([held] { held.wait(); });

    auto first = h.start("setup_state");
    auto joined = h.start("setup_brief", host::Json::object(), "panel");
    // The guard returned is a temporary, so the flag is set and cleared again within this one
    // statement. That is enough to keep later calls from joining the read asked for before it.
    ASSERT_TRUE(app::take_setup_busy(h.app)); // a setup that starts and ends meanwhile
    auto after_setup = h.start("setup_state");
    auto joined_after = h.start("setup_state");
    gate.set_value();

    for (auto const& call : {first, joined, after_setup, joined_after}) {
        auto answer = call->wait();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["ready"], true);
    }
    // The files were just written, so no read may reuse another's hashes: each read reads them all.
    EXPECT_EQ(h.app.pack_hashes.files_read(), 2 * files);
}

TEST(SetupStatus, WorkingShowsTheFlag)
{
    Rig rig;
    Harness h;
    // Set by hand with no guard to clear it, so the test has to clear it by hand too.
    h.app.setup_busy = true;
    EXPECT_TRUE(app::read_setup_status(h.app).working);
    h.app.setup_busy = false;
    EXPECT_FALSE(app::read_setup_status(h.app).working);
}

}
