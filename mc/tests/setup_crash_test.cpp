// Setup runs in a child process that is killed at many points of an update, or that runs out of disk
// space: every file the game or the launcher reads must stay whole (the old version or the new one),
// and the next run must complete.
#include "mc/setup_run.hpp"

#include "mc/launcher.hpp"

#include "setup_rig.hpp"
#include "testing/spawned_program.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace {

using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What a file holds, or nothing when it is absent.
using Snapshot = std::map<std::string, std::optional<std::string>>;

class SetupCrash : public testing::Test {
protected:
    void SetUp() override
    {
        auto mod = [&](std::string name, std::uint32_t seed) {
            return server.add("mods/" + name, pack_server::generated_bytes(6000 + seed * 13, seed));
        };
        old_pack = { "Test pack", "1.0.0", "1.21.1", "0.16.5",
            { mod("alpha.jar", 1), mod("beta.jar", 2), server.add("shaderpacks/shade-1.zip", pack_server::generated_bytes(900, 3)),
                server.add("resourcepacks/look-1.zip", pack_server::generated_bytes(800, 4)), setup_rig::carried_entry() } };
        // A newer loader (a new version file and profile), a mod dropped and one added, both packs renamed.
        new_pack = { "Test pack", "2.0.0", "1.21.1", "0.16.9",
            { mod("alpha.jar", 1), mod("gamma.jar", 5), server.add("shaderpacks/shade-2.zip", pack_server::generated_bytes(950, 6)),
                server.add("resourcepacks/look-2.zip", pack_server::generated_bytes(850, 7)), setup_rig::carried_entry() } };

        // The installation as the old pack left it.
        fs::create_directories(dir / "base/game");
        fs::create_directories(dir / "base/own");
        write_bytes(dir / "base/game/launcher_profiles.json", R"({"profiles":{},"settings":{}})");
        write_bytes(dir / "base/game/options.txt", "version:3955\nguiScale:2\n");
        auto in = setup_rig::test_inputs(dir / "base/game", dir / "base/own", old_pack);
        in.preset = mc::Preset::Quality;
        ASSERT_TRUE(run_here(in));
        old_files = watched(dir / "base/game", dir / "base/own");

        // The same update, uninterrupted, gives the new version of every file. It runs in the folders the
        // killed runs use, since the launcher's list names the installation folder.
        copy_base("work");
        ASSERT_TRUE(run_here(update_inputs("work")));
        new_files = watched(dir / "work/game", dir / "work/own");
        ASSERT_NE(old_files, new_files);
    }

    mc::SetupInputs update_inputs(std::string const& name)
    {
        return setup_rig::test_inputs(dir / name / "game", dir / name / "own", new_pack);
    }

    bool run_here(mc::SetupInputs const& in)
    {
        auto agent = server.agent();
        std::vector<mc::CarriedFile> carried { { "Vashmorrow.zip", setup_rig::carried_pack() } };
        mc::FetchSource source { agent, carried };
        auto result = mc::run_setup(in, source, [] { return false; }, [] { return false; }, {});
        if (!result)
            ADD_FAILURE() << result.error().message;
        return result.has_value();
    }

    void copy_base(std::string const& name)
    {
        fs::remove_all(dir / name);
        fs::copy(dir / "base", dir / name, fs::copy_options::recursive);
    }

    // The files that the game and the launcher read.
    Snapshot watched(fs::path const& game, fs::path const& own)
    {
        Snapshot files;
        auto take = [&](std::string const& key, fs::path const& path) {
            files[key] = path_exists(path) ? std::optional(read_bytes(path)) : std::nullopt;
        };
        take("launcher_profiles.json", game / "launcher_profiles.json");
        for (auto const* version : { "0.16.5", "0.16.9" }) {
            auto id = std::string("fabric-loader-") + version + "-1.21.1";
            take(id, game / "versions" / id / (id + ".json"));
        }
        for (auto const* name : { "options.txt", "servers.dat", "setup-state.json", "config/iris.properties",
                 "config/sodium-options.json", "config/zoomify.json", "shaderpacks/shade-2.zip.txt" })
            take(name, own / name);
        return files;
    }

    // Runs the update in a child; `kill_at` makes it kill itself at that report, `kill_after` has it killed
    // from here after that time. Answers the child's output.
    std::string run_child(std::string const& name, long kill_at, std::optional<Clock::duration> kill_after,
        std::uint64_t file_size_limit = 0)
    {
        nlohmann::json job { { "game", os::path_to_utf8(dir / name / "game") }, { "own", os::path_to_utf8(dir / name / "own") },
            { "pack", setup_rig::pack_text(new_pack) }, { "pem", server.testing().trusted_ca_pem },
            { "connect_to", server.testing().connect_to }, { "kill_at_report", kill_at }, { "file_size_limit", file_size_limit } };
        auto const job_path = dir / (name + "-job.json");
        auto const out_path = dir / (name + "-out.txt");
        write_bytes(job_path, job.dump());
        testing_support::SpawnedProgram child(std::filesystem::u8path(SETUP_RUN_CHILD), { os::path_to_utf8(job_path) }, out_path);
        if (!child.started()) {
            ADD_FAILURE() << "cannot start the child";
            return {};
        }
        if (kill_after) {
            std::this_thread::sleep_for(*kill_after);
            child.kill_now();
        }
        child.wait();
        return read_bytes(out_path);
    }

    // After a kill: each watched file is whole, the old or the new version; then the next run completes
    // and leaves the same files as the uninterrupted update.
    void check_after_kill(std::string const& name)
    {
        auto now = watched(dir / name / "game", dir / name / "own");
        // The state file is also written between the steps; any record it holds must be whole.
        EXPECT_TRUE(mc::read_setup_state(dir / name / "own"));
        now.erase("setup-state.json");
        for (auto const& [key, value] : now) {
            EXPECT_TRUE(value == old_files.at(key) || value == new_files.at(key)) << key;
        }
        ASSERT_TRUE(run_here(update_inputs(name)));
        EXPECT_EQ(watched(dir / name / "game", dir / name / "own"), new_files);
        for (auto const& file : new_pack.files)
            EXPECT_TRUE(mc::file_matches(mc::game_path(dir / name / "own", file.path), file.size, file.sha512))
                << file.path;
        EXPECT_FALSE(path_exists(dir / name / "own/mods/beta.jar"));
        EXPECT_FALSE(path_exists(dir / name / "own" / mc::staging_folder_name));
    }

    TempDir dir;
    pack_server::PackServer server;
    mc::PackIndex old_pack;
    mc::PackIndex new_pack;
    Snapshot old_files;
    Snapshot new_files;
};

TEST_F(SetupCrash, AKilledUpdateLeavesEveryFileWholeAndTheNextRunCompletes)
{
    // Killed at each report of the run: between the steps and between the files.
    long reports = 0;
    for (long at = 0;; ++at) {
        SCOPED_TRACE("killed at report " + std::to_string(at));
        copy_base("work");
        auto const out = run_child("work", at, std::nullopt);
        if (out == "ok\n") {
            reports = at;
            break;
        }
        ASSERT_EQ(out, "");
        check_after_kill("work");
    }
    EXPECT_GE(reports, 15);

    // Killed from outside at moments spread over a whole run, so that some kills fall inside writes.
    copy_base("work");
    auto const start = Clock::now();
    ASSERT_EQ(run_child("work", -1, std::nullopt), "ok\n");
    auto const whole = Clock::now() - start;
    constexpr int points = 16;
    for (int i = 1; i <= points; ++i) {
        SCOPED_TRACE("killed after " + std::to_string(i) + "/" + std::to_string(points) + " of a run");
        copy_base("work");
        run_child("work", -1, whole * i / (points + 1));
        check_after_kill("work");
    }
}

TEST_F(SetupCrash, AFullDiskDuringTheDownloadsLeavesTheEarlierInstallation)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of the files one process writes, and a volume this "
                    "small cannot be made for the test";
#endif
    auto const big = server.add("mods/big.jar", pack_server::generated_bytes(96 * 1024, 77));
    new_pack.files.insert(new_pack.files.begin() + 1, big);
    copy_base("work");
    auto const before = watched(dir / "work/game", dir / "work/own");
    auto const out = run_child("work", -1, std::nullopt, 64 * 1024);
    EXPECT_EQ(out,
        "mods: big.jar could not be written. Close any program that has it open, take off a write protection if "
        "there is one, and try again\n");
    auto after = watched(dir / "work/game", dir / "work/own");
    // Only the new loader's version file may have arrived; everything else is as the old pack left it.
    after.erase("fabric-loader-0.16.9-1.21.1");
    auto expected = before;
    expected.erase("fabric-loader-0.16.9-1.21.1");
    EXPECT_EQ(after, expected);
    for (auto const& file : old_pack.files)
        EXPECT_TRUE(mc::file_matches(mc::game_path(dir / "work/own", file.path), file.size, file.sha512)) << file.path;
    EXPECT_FALSE(path_exists(dir / "work/own/mods/big.jar"));
    EXPECT_FALSE(path_exists(dir / "work/own" / mc::staging_folder_name));
}

}
