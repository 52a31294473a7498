// Whole setup runs on temporary game and installation folders, with the pack and Fabric's version file
// fetched from a real https server on loopback.
#include "mc/setup_run.hpp"

#include "text/json.hpp"
#include "mc/launcher.hpp"
#include "mc/servers.hpp"

#include "setup_rig.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#ifndef _WIN32
#include "testing/forked_child.hpp"

#include <csignal>
#include <sys/resource.h>
#endif

namespace {

using pack_server::Answer;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
namespace fs = std::filesystem;

// The version id that the launcher profile must point to after a finished run.
constexpr char const* loader_id = fabric_answer_fixture::id;

// Turns one report into a line that can be compared, such as "mods file 3/7" or "loader done:
// Fabric 0.16.5 for 1.21.1". The counts are added for the File state alone, and the colon only
// when there is a text.
std::string describe(mc::SetupProgress const& p)
{
    std::string text = std::string(mc::setup_step_name(p.step)) + " " + std::string(mc::step_state_name(p.state));
    if (p.state == mc::StepState::File)
        text += " " + std::to_string(p.done) + "/" + std::to_string(p.total);
    if (!p.text.empty())
        text += ": " + p.text;
    return text;
}

// Every file under a folder with its bytes (folders as "<dir>"), to show that nothing changed.
std::map<std::string, std::string> tree(fs::path const& root)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The error code versions keep a missing root from throwing; it gives an empty map. Folders
    // get an entry as well, so that a newly made empty folder shows up in a comparison.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto relative = fs::relative(it->path(), root).generic_string();
        files[relative] = it->is_directory() ? "<dir>" : read_bytes(it->path());
    }
    return files;
}

// The final answer of a run, and its progress reports in the order they came.
struct Outcome {
    std::expected<mc::State, mc::SetupError> result;
    std::vector<std::string> reports;
};

// Gives each test an empty installation folder, a game folder with a minimal launcher list, and a
// server that hands out the pack's files. A test builds a pack with mod() and pack(), turns it
// into inputs() and passes those to run(), which may be called again on the same folders to play a
// repeat or an update.
class SetupRun : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(game);
        fs::create_directories(own);
        // Without this list a run is refused with NoLauncher before it does anything.
        write_bytes(game / "launcher_profiles.json", R"({"profiles":{},"settings":{}})");
    }

    // Puts the file on the server and answers its pack entry. The size follows from the seed, 4007
    // bytes for 1 and 4014 for 2, so different seeds give files that differ in length as well.
    mc::PackFile mod(std::string name, std::uint32_t seed)
    {
        return server.add("mods/" + name, pack_server::generated_bytes(4000 + seed * 7, seed));
    }

    // The game and loader versions are those of the Fabric answer that the tests use, so only the
    // pack's own version and files vary.
    mc::PackIndex pack(std::string version, std::vector<mc::PackFile> files)
    {
        return { "Test pack", std::move(version), fabric_answer_fixture::game, fabric_answer_fixture::loader,
            std::move(files) };
    }

    // Two mods, a shader pack, a resource pack and the carried resource pack.
    mc::PackIndex first_pack()
    {
        // Five entries, so the file reports of a run count from 0/5 to 5/5. The last entry has a
        // "bundled:" address and is taken from the carried files that run() passes in, not from
        // the server.
        return pack("1.0.0",
            { mod("alpha.jar", 1), mod("beta.jar", 2), server.add("shaderpacks/shade-1.zip", pack_server::generated_bytes(900, 3)),
                server.add("resourcepacks/look-1.zip", pack_server::generated_bytes(800, 4)), setup_rig::carried_entry() });
    }

    mc::SetupInputs inputs(mc::PackIndex index) { return setup_rig::test_inputs(game, own, std::move(index)); }

    // Note the order: the game test comes first here, while mc::run_setup takes the launcher test
    // first. A test left out counts as "not running".
    Outcome run(mc::SetupInputs const& in, std::function<bool()> game_test = {},
        std::function<bool()> launcher_test = {})
    {
        auto agent = server.agent();
        std::vector<mc::CarriedFile> carried { { "Vashmorrow.zip", setup_rig::carried_pack() } };
        mc::FetchSource source { agent, carried };
        // The result starts as an error because the reports are collected into this same object
        // while run_setup is still working; the real result is put in afterwards.
        Outcome outcome { std::unexpected(mc::SetupError {}), {} };
        outcome.result = mc::run_setup(in, source, launcher_test ? launcher_test : [] { return false; },
            game_test ? game_test : [] { return false; },
            [&](mc::SetupProgress const& p) { outcome.reports.push_back(describe(p)); });
        return outcome;
    }

    std::string options() const { return read_bytes(own / "options.txt"); }

    // The two paths below are built from this folder, so it has to be declared before them.
    TempDir dir;
    fs::path game = dir / "game";
    fs::path own = dir / "own";
    pack_server::PackServer server;
};

// Gives n + 1 lines, since a 0/n report comes before the first file: file_reports(5) has six.
std::vector<std::string> file_reports(std::size_t n)
{
    std::vector<std::string> reports;
    for (std::size_t i = 0; i <= n; ++i)
        reports.push_back("mods file " + std::to_string(i) + "/" + std::to_string(n));
    return reports;
}

// Lets a test put the lines of file_reports between fixed ones and compare the whole run in one
// go.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(SetupRun, FirstRunInstallsEverythingAndRecordsIt)
{
    // These values differ from the ones expected below, so the checks of options.txt cannot pass
    // on the old content: jump has to end on z, not space, and guiScale at 3, not 0.
    write_bytes(game / "options.txt", "version:3955\nkey_key.jump:key.keyboard.space\nguiScale:0\n");
    auto const index = first_pack();
    auto const outcome = run(inputs(index));
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;

    // The whole sequence is compared, which fixes the order of the steps: loader, mods, settings,
    // server, installation. The carried pack counts as one of the two resource packs.
    EXPECT_EQ(outcome.reports,
        joined({ { "loader started", "loader done: Fabric 0.16.5 for 1.21.1", "mods started" }, file_reports(5),
            { "mods done: 2 mods, 1 shader pack, 2 resource packs", "settings started",
                "settings done: recommended settings, the server's key layout", "server started",
                "server done: in your multiplayer list", "installation started",
                "installation done: 4 GB of memory" } }));

    // Every pack file is in place with its bytes, and the staging folder is gone.
    for (auto const& file : index.files)
        EXPECT_EQ(mc::file_sha512(read_bytes(mc::game_path(own, file.path))), file.sha512) << file.path;
    EXPECT_FALSE(path_exists(own / ".setup-staging"));

    // The loader, the settings, the server and the installation.
    EXPECT_TRUE(mc::loader_version_installed(game, fabric_answer_fixture::game, fabric_answer_fixture::loader));
    auto const text = options();
    // The options file puts "key_" before a key's name, so the owner's "key.jump" appears as
    // "key_key.jump". The mod's key in the next check follows the same rule.
    EXPECT_NE(text.find("key_key.jump:key.keyboard.z"), std::string::npos) << text;
    EXPECT_NE(text.find("key_zoomify.key.zoom:key.keyboard.c"), std::string::npos) << text;
    // The owner's own entry stays first; the pack's files follow in pack order, without their
    // folder and with "file/" in front.
    EXPECT_NE(text.find(R"(resourcePacks:["vanilla","file/look-1.zip","file/Vashmorrow.zip"])"), std::string::npos)
        << text;
    EXPECT_NE(text.find("guiScale:3"), std::string::npos) << text;
    EXPECT_EQ(read_bytes(own / "config/zoomify.json"), "{\"zoom\":3}");
    // The owner's shader settings go into a file named after the shader pack with ".txt" added, so
    // its name changes whenever the pack's does.
    EXPECT_EQ(read_bytes(own / "shaderpacks/shade-1.zip.txt"), "shadowQuality=0.5\r\n");
    auto servers = mc::read_servers_dat(read_bytes(own / "servers.dat"));
    ASSERT_TRUE(servers);
    auto profile = mc::load_launcher_profiles(game, "vashmorrow");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->lastVersionId, loader_id);
    // Compared as folders rather than as texts, since one folder can be spelled in more than one
    // way.
    EXPECT_TRUE(profile->gameDir && mc::same_folder(*profile->gameDir, own));

    // The state as returned is the state on disk.
    auto const state = mc::read_setup_state(own);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, *outcome.result);
    // The time comes from the inputs and not from the clock, which is why it can be compared
    // exactly.
    EXPECT_EQ(state->done_at, "2026-12-17T08:00:00.000Z");
    EXPECT_TRUE(state->set_up_once);
    EXPECT_EQ(state->preset, "recommended");
    EXPECT_EQ(state->game_keys, true);
    ASSERT_EQ(state->files.size(), index.files.size());
    // The record lists every pack file in pack order with its hash, the carried one included.
    for (std::size_t i = 0; i < index.files.size(); ++i)
        EXPECT_EQ(state->files[i], (mc::Owned { index.files[i].path, index.files[i].sha512 }));
    EXPECT_TRUE(state->renamed.empty() && state->added.empty() && state->left.empty());
}

TEST_F(SetupRun, RepeatRunDownloadsNothingAndLeavesTheSettingsAlone)
{
    auto in = inputs(first_pack());
    ASSERT_TRUE(run(in).result);
    // Taken after the first run, so an equal count later means that neither the loader's version
    // file nor any pack file was requested again.
    auto const downloads = server.requests().size();
    auto const profiles = read_bytes(game / "launcher_profiles.json");
    auto const options_before = options();

    // The launcher runs now: the profile is in place, so it is never asked and never written.
    int launcher_asked = 0;
    // The new preset must have no effect, because the record says that the settings were set up
    // once. The new time must be taken over, which shows that the repeat does write its record.
    in.preset = mc::Preset::Quality;
    in.time = "2026-12-18T09:00:00.000Z";
    auto const outcome = run(in, {}, [&] { ++launcher_asked; return true; });
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    // The file reports still run from 0/5 to 5/5: files already in place are counted like fetched
    // ones.
    EXPECT_EQ(outcome.reports,
        joined({ { "loader started", "loader done: Fabric 0.16.5 for 1.21.1", "mods started" }, file_reports(5),
            { "mods done: 2 mods, 1 shader pack, 2 resource packs", "settings started",
                "settings skipped: left as they are", "server started", "server done: in your multiplayer list",
                "installation started", "installation done: 4 GB of memory" } }));
    EXPECT_EQ(server.requests().size(), downloads);
    EXPECT_EQ(launcher_asked, 0);
    EXPECT_EQ(read_bytes(game / "launcher_profiles.json"), profiles);
    EXPECT_EQ(options(), options_before);
    EXPECT_EQ(outcome.result->preset, "recommended");
    EXPECT_EQ(outcome.result->done_at, "2026-12-18T09:00:00.000Z");
}

// A player named Zoë whose Documents folder her cloud drive took over: the game folder lies deep under a
// path with letters outside ASCII and outside the local code page, first within and then beyond the 260
// characters that Windows' old calls allow. The run and its repeat go through there as anywhere else.
TEST_F(SetupRun, AnInstallationDeepUnderAPlayersCloudDocumentsFolder)
{
    auto const documents = dir / "Users/Zoë/OneDrive - Zoë's Company/Documents/Мои игры";
    auto const deep_game = documents / "Minecraft Launcher Ünïcødé";
    fs::create_directories(deep_game);
    write_bytes(deep_game / "launcher_profiles.json", R"({"profiles":{},"settings":{}})");
    auto const index = first_pack();

    // Sets up the same folder twice. The first run must install every file, and the second must
    // succeed without a single request.
    auto const installs_at = [&](fs::path const& deep_own) {
        // Names the length of the path in a failure, to tell the shorter case from the longer one.
        SCOPED_TRACE(deep_own.native().size());
        auto const first = run(setup_rig::test_inputs(deep_game, deep_own, index));
        ASSERT_TRUE(first.result) << first.result.error().message;
        for (auto const& file : index.files)
            EXPECT_TRUE(mc::file_matches(mc::game_path(deep_own, file.path), file.size, file.sha512)) << file.path;
        // Counted inside each call, since the server's list of requests keeps growing over both.
        auto const downloads = server.requests().size();
        auto const again = run(setup_rig::test_inputs(deep_game, deep_own, index));
        ASSERT_TRUE(again.result) << again.result.error().message;
        EXPECT_EQ(server.requests().size(), downloads);
        EXPECT_NE(read_bytes(deep_game / "launcher_profiles.json").find("Vashmorrow"), std::string::npos);
    };
    installs_at(documents / "Installations" / std::string(40, 'o') / "Vashmorrow 日本");

    auto const deeper_own = documents / "Installations" / std::string(120, 'o') / "Vashmorrow 日本";
    // Makes sure that the longer case really goes past 260; with a shorter path it would repeat
    // the first case without anyone noticing.
    ASSERT_GT((deeper_own / "resourcepacks/look-1.zip").native().size(), 260u);
    // Here the launcher's list already holds the profile, made for the shorter folder, so this run
    // starts from an existing entry.
    installs_at(deeper_own);
}

TEST_F(SetupRun, UpdatesCarryRenamedAndAddedPacksIntoTheSettings)
{
    auto in = inputs(first_pack());
    in.preset = mc::Preset::Quality; // names the shader pack in iris.properties
    ASSERT_TRUE(run(in).result);
    // If the first run had not named shade-1.zip here, finding shade-2.zip later would not prove
    // that the name was carried over.
    ASSERT_NE(read_bytes(own / "config/iris.properties").find("shaderPack=shade-1.zip"), std::string::npos);
    // Differs from the owner's text, so the check of shade-2.zip.txt can tell the player's
    // settings from a fresh copy of the owner's.
    write_bytes(own / "shaderpacks/shade-1.zip.txt", "player's own=1\n");

    // The new pack drops beta.jar, and renames the shader pack and the resource pack.
    auto update = pack("2.0.0",
        { mod("alpha.jar", 1), mod("gamma.jar", 5), server.add("shaderpacks/shade-2.zip", pack_server::generated_bytes(950, 6)),
            server.add("resourcepacks/look-2.zip", pack_server::generated_bytes(850, 7)), setup_rig::carried_entry() });
    auto outcome = run(inputs(update));
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    // The earlier run installed this mod and the new pack no longer lists it, so the update
    // removes it.
    EXPECT_FALSE(path_exists(own / "mods/beta.jar"));
    EXPECT_FALSE(path_exists(own / "shaderpacks/shade-1.zip"));
    auto iris = read_bytes(own / "config/iris.properties");
    EXPECT_NE(iris.find("shaderPack=shade-2.zip"), std::string::npos) << iris;
    EXPECT_EQ(read_bytes(own / "shaderpacks/shade-2.zip.txt"), "player's own=1\n");
    // The renamed pack takes the place of the old one in the list, and the entries around it stay
    // where they were.
    EXPECT_NE(options().find(R"(resourcePacks:["vanilla","file/look-2.zip","file/Vashmorrow.zip"])"),
        std::string::npos)
        << options();
    // The renames and additions have reached the settings by the end of the run, so none may
    // remain in the record for a later one.
    EXPECT_TRUE(outcome.result->renamed.empty() && outcome.result->added.empty());
    EXPECT_EQ(outcome.result->pack_version, "2.0.0");

    // A later pack adds a resource pack, and the player has taken the carried one out of the list.
    auto text = options();
    auto at = text.find(",\"file/Vashmorrow.zip\"");
    // Without a match the erase below would start at npos and throw, so the test stops here first.
    ASSERT_NE(at, std::string::npos);
    write_bytes(own / "options.txt", text.erase(at, std::string(",\"file/Vashmorrow.zip\"").size()));
    update.version_id = "3.0.0";
    // Inserted before the last entry, so that the carried pack stays at the end of the pack.
    update.files.insert(update.files.end() - 1, server.add("resourcepacks/extra.zip", pack_server::generated_bytes(700, 8)));
    outcome = run(inputs(update));
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    // Besides the new extra.zip, the expected list also holds the carried pack again, both in pack
    // order after look-2.zip.
    EXPECT_NE(options().find(R"(resourcePacks:["vanilla","file/look-2.zip","file/extra.zip","file/Vashmorrow.zip"])"),
        std::string::npos)
        << options();
}

TEST_F(SetupRun, RefusalsAtTheStartWriteNothing)
{
    // One reason to refuse a run: whether the launcher's list exists, and what the two tests for
    // running programs answer.
    struct Case {
        char const* name;
        bool launcher_list;
        bool game_runs;
        bool launcher_runs;
        mc::SetupError::Kind expected;
    };
    // In the last case the list has no profile yet, so it must be written and an open launcher is
    // in the way. With the profile in place the launcher is not even asked, as the repeat run
    // shows.
    Case const cases[] = {
        { "no launcher list", false, false, false, mc::SetupError::Kind::NoLauncher },
        { "game running", true, true, false, mc::SetupError::Kind::GameRunning },
        { "launcher open while its list must be written", true, false, true, mc::SetupError::Kind::LauncherOpen },
    };
    auto const index = first_pack();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is set up anew for each case, because the first one removes it.
        if (!c.launcher_list)
            fs::remove(game / "launcher_profiles.json");
        else
            write_bytes(game / "launcher_profiles.json", R"({"profiles":{}})");
        // Taken after the list is set up, so that a difference can come only from the run.
        auto const before_game = tree(game);
        auto const before_own = tree(own);
        auto const outcome = run(inputs(index), [&] { return c.game_runs; }, [&] { return c.launcher_runs; });
        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error().kind, c.expected);
        // A refusal comes before the first step is reported, so not even "loader started" may
        // appear.
        EXPECT_TRUE(outcome.reports.empty());
        EXPECT_EQ(tree(game), before_game);
        EXPECT_EQ(tree(own), before_own);
    }
    // Checked once after the loop: none of the three cases may have asked the server for anything.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SetupRun, FailuresOfTheModsStepLeaveTheEarlierInstallationWorking)
{
    auto const first = first_pack();
    ASSERT_TRUE(run(inputs(first)).result);
    // The installation folder as the first pack left it. Each case is compared with this, so a
    // failed run may neither change a file nor leave one behind.
    auto const installed = tree(own);
    auto const state = read_bytes(own / "setup-state.json");

    // A way for the mods step to fail: what the server does when asked for new-2.jar, or a file
    // standing where the mods folder belongs.
    struct Case {
        char const* name;
        Answer fault;
        bool mods_folder_is_a_file;
        std::string expected;
    };
    Case const cases[] = {
        { "not found", Answer::NotFound, false,
            "new-2.jar could not be downloaded: the download server is busy or did not hand out the file. Try again "
            "in a few minutes" },
        { "connection dropped", Answer::DropMidBody, false,
            "new-2.jar could not be downloaded: there is no internet connection, or the download did not get "
            "through. Check the connection and try again" },
        { "other bytes", Answer::OtherBytes, false, "new-2.jar arrived damaged or is not the file that was expected" },
        { "target cannot be written", Answer::File, true,
            "alpha.jar could not be written. Close any program that has it open, take off a write protection if "
            "there is one, and try again" },
    };
    // Raised for every new mod: the first case uses 41 and 42, the next 43 and 44, so no case can
    // succeed or fail with the files of another.
    std::uint32_t seed = 40;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto update = first;
        update.version_id = "2.0.0";
        // Placed after alpha.jar and beta.jar, which makes seven entries with new-2.jar as the
        // fourth.
        update.files.insert(update.files.begin() + 2, { mod("new-1.jar", ++seed), mod("new-2.jar", ++seed) });
        server.answer("mods/new-2.jar", c.fault);
        auto const shader = own / "shaderpacks";
        if (c.mods_folder_is_a_file) {
            // The new files are headed for a folder that a file stands in the place of.
            fs::rename(own / "mods", dir / "mods-aside");
            write_bytes(own / "mods", "not a folder");
        }
        auto const outcome = run(inputs(update));
        if (c.mods_folder_is_a_file) {
            fs::remove(own / "mods");
            fs::rename(dir / "mods-aside", own / "mods");
        }
        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error().kind, mc::SetupError::Kind::Failed);
        EXPECT_EQ(outcome.result.error().step, mc::SetupStep::Mods);
        EXPECT_EQ(outcome.result.error().message, c.expected);
        // With a bad download, alpha.jar, beta.jar and new-1.jar are done when new-2.jar fails,
        // hence 3/7. With the folder blocked, all seven files are ready and the failure comes when
        // they are put in place, starting with alpha.jar, the first in the pack.
        EXPECT_EQ(outcome.reports.back(), "mods file " + std::string(c.mods_folder_is_a_file ? "7/7" : "3/7"));
        EXPECT_EQ(tree(own), installed);
        EXPECT_EQ(read_bytes(own / "setup-state.json"), state);
        server.answer("mods/new-2.jar", Answer::File);
    }
}

TEST_F(SetupRun, TheGameStartingStopsTheRunWithoutMovingAnythingDuringTheDownloads)
{
    auto const index = first_pack();
    bool game_runs = false;
    // The game "starts" when the second mod is requested, in the middle of the downloads. The run
    // notices it when it asks again after them, before it moves a file.
    server.on_request([&](std::string const& path) {
        if (path == "mods/beta.jar")
            game_runs = true;
    });
    auto outcome = run(inputs(index), [&] { return game_runs; });
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().kind, mc::SetupError::Kind::GameRunning);
    // The downloaded files were still in the staging folder, so no mods folder exists. The staging
    // folder is gone too, and without a record the next run is a first run again.
    EXPECT_FALSE(path_exists(own / "mods"));
    EXPECT_FALSE(path_exists(own / ".setup-staging"));
    EXPECT_FALSE(path_exists(own / "setup-state.json"));
}

TEST_F(SetupRun, TheGameStartingAfterTheModsLeavesThemRecordedForTheNextRun)
{
    auto const index = first_pack();
    int asked = 0;
    // Asked at the start, after the downloads, and after the mods step.
    auto outcome = run(inputs(index), [&] { return ++asked == 3; });
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().kind, mc::SetupError::Kind::GameRunning);
    EXPECT_EQ(outcome.reports.back(), "mods done: 2 mods, 1 shader pack, 2 resource packs");
    auto const state = mc::read_setup_state(own);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->files.size(), index.files.size());
    // The files are recorded, but an empty time and a false set_up_once show that the run did not
    // finish. That is how the next run can skip the downloads and still apply the preset.
    EXPECT_EQ(state->done_at, "");
    EXPECT_FALSE(state->set_up_once);

    auto const downloads = server.requests().size();
    outcome = run(inputs(index));
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    EXPECT_EQ(server.requests().size(), downloads);
    // Still the first run: the preset is applied now.
    EXPECT_EQ(outcome.result->preset, "recommended");
}

TEST_F(SetupRun, WithoutAPresetTheSettingsAreNeverTouchedAgain)
{
    auto in = inputs(first_pack());
    // No preset means that the settings stay as they are. The run still counts as the one-time
    // setup, so the preset chosen further down comes too late.
    in.preset.reset();
    auto outcome = run(in);
    ASSERT_TRUE(outcome.result);
    EXPECT_NE(std::ranges::find(outcome.reports, "settings skipped: left as they are"), outcome.reports.end());
    EXPECT_TRUE(outcome.result->set_up_once);
    EXPECT_FALSE(outcome.result->preset);

    in.preset = mc::Preset::Performance;
    outcome = run(in);
    ASSERT_TRUE(outcome.result);
    EXPECT_NE(std::ranges::find(outcome.reports, "settings skipped: left as they are"), outcome.reports.end());
    // The game folder has no options.txt in this test, so any settings file found here would have
    // been written by the settings step.
    EXPECT_FALSE(path_exists(own / "options.txt"));
    EXPECT_FALSE(path_exists(own / "config"));
}

TEST_F(SetupRun, MemoryFromTheProfileAndAnUnreadableServerList)
{
    // The profile asks for 6 GB while the inputs say 4. The player's number has to win, and the
    // profile's version has to change from the plain game to the loader.
    write_bytes(game / "launcher_profiles.json",
        R"({"profiles":{"vashmorrow":{"lastVersionId":"1.21.1","javaArgs":"-Xmx6G -XX:+UseG1GC"}}})");
    write_bytes(own / "servers.dat", "not a list");
    auto index = pack("1.0.0", { mod("only.jar", 9) });
    auto in = inputs(index);
    in.preset.reset();
    auto const outcome = run(in);
    ASSERT_TRUE(outcome.result) << outcome.result.error().message;
    // Index 5 follows from a pack of one file: two loader lines, "mods started", 0/1 and 1/1 come
    // before it. Kinds with no files are left out of the text.
    EXPECT_EQ(outcome.reports.at(5), "mods done: 1 mod");
    // A server list that cannot be read skips its step and does not fail the run; the file keeps
    // its bytes, as checked below.
    EXPECT_NE(std::ranges::find(outcome.reports,
                  "server skipped: the game's server list could not be read, so it was left as it is"),
        outcome.reports.end());
    EXPECT_EQ(outcome.reports.back(), "installation done: 6 GB of memory");
    EXPECT_EQ(read_bytes(own / "servers.dat"), "not a list");
    auto const profile = mc::load_launcher_profiles(game, "vashmorrow");
    ASSERT_TRUE(profile && profile->javaArgs);
    EXPECT_NE(profile->javaArgs->find("-Xmx6G"), std::string::npos);
    EXPECT_EQ(profile->lastVersionId, loader_id);
}

TEST_F(SetupRun, TheLoaderStepWithoutAConnection)
{
    auto offline = [&] { return pack_server::setup_agent(pack_server::agent_testing(server.testing().trusted_ca_pem, 1)); };
    auto const index = pack("1.0.0", { mod("only.jar", 9) });
    auto const run_offline = [&] {
        auto agent = offline();
        // No carried files are passed, which is enough because this pack holds a single mod from
        // the server.
        mc::FetchSource source { agent, {} };
        return mc::run_setup(inputs(index), source, [] { return false; }, [] { return false; }, {});
    };
    auto result = run_offline();
    ASSERT_FALSE(result);
    // The whole error is compared. Unlike a failed mod download, the loader's message names no
    // file.
    EXPECT_EQ(result.error(),
        (mc::SetupError { mc::SetupError::Kind::Failed, mc::SetupStep::Loader,
            "there is no internet connection, or the download did not get through. Check the connection and try "
            "again" }));
    EXPECT_FALSE(path_exists(own / "mods"));

    // With a valid version file already in place the loader step is done, and with the mods in place too
    // the whole run goes through without a connection.
    ASSERT_TRUE(run(inputs(index)).result);
    result = run_offline();
    EXPECT_TRUE(result) << result.error().message;
}

#ifndef _WIN32
// A record that is there but cannot be read must not pass for a first run, which would put a preset over
// the player's settings. Reading /proc/self/mem at its start is a real input/output error.
TEST_F(SetupRun, AStateThatCannotBeReadStopsTheRunBeforeAnythingChanges)
{
    write_bytes(own / "options.txt", "fov:0.9\n");
    fs::create_symlink("/proc/self/mem", own / "setup-state.json");
    auto const before_game = tree(game);
    auto const outcome = run(inputs(first_pack()));
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(),
        (mc::SetupError { mc::SetupError::Kind::Failed, mc::SetupStep::Loader,
            "setup-state.json could not be read: Input/output error. Check the disk and try again" }));
    // Compares names instead of using tree(), which would read every file and so run into the one
    // that cannot be read.
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(own))
        names.push_back(entry.path().filename().string());
    // A folder is listed in no particular order, so the names are sorted before they are compared.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "options.txt", "setup-state.json" }));
    EXPECT_EQ(options(), "fov:0.9\n");
    EXPECT_EQ(tree(game), before_game);
}
#endif

TEST_F(SetupRun, AStateThatCannotBeWrittenFailsTheModsStep)
{
    // A folder in the place of the record lets the run start and get as far as the mods step,
    // where the record is first written and the write fails.
    fs::create_directories(own / "setup-state.json");
    auto const outcome = run(inputs(first_pack()));
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().step, mc::SetupStep::Mods);
    // Checks just the start of the message, the name of the file.
    EXPECT_TRUE(outcome.result.error().message.starts_with("setup-state.json: ")) << outcome.result.error().message;
}

TEST(SetupRunTexts, CountPhrase)
{
    // Only a count of one takes the singular; zero takes the plural.
    EXPECT_EQ(mc::count_phrase(0, "mod", "mods"), "0 mods");
    EXPECT_EQ(mc::count_phrase(1, "mod", "mods"), "1 mod");
    EXPECT_EQ(mc::count_phrase(28, "shader pack", "shader packs"), "28 shader packs");
}

TEST(SetupRunOptions, TouchOptionsFileCopiesOnlyIntoAnInstallationWithoutOne)
{
    TempDir dir;
    auto const game = dir / "game";
    auto const own = dir / "own";
    fs::create_directories(game);
    fs::create_directories(own);
    write_bytes(game / "options.txt", "version:3955\nfov:0.5\n");

    // The answer is true when the file was copied and false when nothing was done, whatever the
    // reason.
    EXPECT_TRUE(mc::touch_options_file(game, own));
    EXPECT_EQ(read_bytes(own / "options.txt"), "version:3955\nfov:0.5\n");

    write_bytes(own / "options.txt", "player's\n");
    EXPECT_FALSE(mc::touch_options_file(game, own));
    EXPECT_EQ(read_bytes(own / "options.txt"), "player's\n");

    // With no file in the installation, that reason for a refusal is gone, so each answer below
    // depends on the source or on the folders.
    fs::remove(own / "options.txt");
    // The path is the game folder itself in another spelling, so there is nothing to copy.
    EXPECT_FALSE(mc::touch_options_file(game, game / "." / ""));
#ifndef _WIN32
    // The source is now a link to a good file, and a link is not copied.
    fs::rename(game / "options.txt", game / "real.txt");
    fs::create_symlink(game / "real.txt", game / "options.txt"); // (the Windows C++ library makes no links)
    EXPECT_FALSE(mc::touch_options_file(game, own));
    // Takes the link away, so that the write below makes a new file instead of writing through it
    // into real.txt.
    fs::remove(game / "options.txt");
#endif
    // One byte more than 4 MiB (4 * 1024 * 1024 = 4,194,304), which is too large to be copied.
    write_bytes(game / "options.txt", std::string(4'194'305, 'x'));
    EXPECT_FALSE(mc::touch_options_file(game, own));
    EXPECT_FALSE(path_exists(own / "options.txt"));
}

#ifndef _WIN32
// A crash in the middle of the copy (here the file-size limit's signal, which ends the process) leaves
// no cut-off options.txt that later runs would keep; the next run copies it whole.
TEST(SetupRunOptions, CopyCutShortByACrashLeavesNoOptionsFile)
{
    TempDir dir;
    auto const game = dir / "game";
    auto const own = dir / "own";
    fs::create_directories(game);
    fs::create_directories(own);
    // Far longer than the 4096 bytes allowed below, so the copy is cut off partway.
    std::string const options = "version:3955\n" + std::string(64 * 1024, 'k') + "\n";
    write_bytes(game / "options.txt", options);

    // The limit is set in a child because it holds for the whole process and its signal ends that
    // process; the test itself must go on.
    auto const end = testing_support::run_in_child([&] {
        rlimit limit { 4096, 4096 };
        setrlimit(RLIMIT_FSIZE, &limit);
        return mc::touch_options_file(game, own) ? 0 : 1;
    });
    // Here the signal is not ignored, so the child dies of it instead of returning 0 or 1, and the
    // code is the signal's number.
    ASSERT_FALSE(end.exited);
    EXPECT_EQ(end.code, SIGXFSZ);
    EXPECT_FALSE(path_exists(own / "options.txt"));

    EXPECT_TRUE(mc::touch_options_file(game, own));
    EXPECT_EQ(read_bytes(own / "options.txt"), options);
    // Whatever the killed copy left under the temporary name must be gone once a later copy
    // succeeds.
    EXPECT_FALSE(path_exists(own / "options.txt.setup-tmp"));
}
#endif

}
