// The pack's files brought into an installation folder from a real HTTPS server on loopback, with the
// failures a player meets: a missing file, a dropped connection, damaged bytes, the game started, a full
// disk, something in the way of a move, a file that cannot be removed.
#include "mc/pack_files.hpp"

#include "pack_server.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "testing/started_child.hpp"

#include <thread>
#else
#include "testing/forked_child.hpp"
#include "testing/nobody.hpp"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pack_server::Answer;
using pack_server::generated_bytes;
using pack_server::mod_jar;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
#ifndef _WIN32
using testing_support::become;
using testing_support::nobody;
#endif

using Files = std::map<std::string, std::string>;
using Reports = std::vector<std::pair<std::size_t, std::size_t>>;

std::string const unwritable_tail
    = " could not be written. Close any program that has it open, take off a write protection if there is one, "
      "and try again";

// Every plain file under the folder, by its "/"-separated path in the folder, with its bytes.
Files files_under(fs::path const& folder)
{
    Files files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file())
            files[fs::relative(it->path(), folder).generic_string()] = read_bytes(it->path());
    }
    return files;
}

void write_files(fs::path const& folder, Files const& files)
{
    for (auto const& [path, bytes] : files)
        write_bytes(folder / path, bytes);
}

// The reports "before file i of n" for i up to `last`.
Reports reports_up_to(std::size_t last, std::size_t total)
{
    Reports reports;
    for (std::size_t i = 0; i <= last; ++i)
        reports.emplace_back(i, total);
    return reports;
}

struct Run {
    std::expected<mc::PackOutcome, mc::PackError> result;
    Reports reports;

    std::string text() const { return result ? "installed" : result.error().text(); }
};

Run install(pack_server::PackServer& server, fs::path const& own, mc::PackIndex const& pack,
    std::vector<mc::Owned> const& owned = {}, mc::GameTest const& game = {})
{
    auto agent = server.agent();
    Run run;
    run.result = mc::install_pack_files(own, pack, owned, mc::FetchSource { agent, {} }, game,
        [&](std::size_t done, std::size_t total) { run.reports.emplace_back(done, total); });
    return run;
}

// A pack of the given files, each served by the server.
mc::PackIndex serve_pack(pack_server::PackServer& server, Files const& files, std::vector<std::string> const& order)
{
    mc::PackIndex pack;
    pack.name = "Test pack";
    pack.game_version = "1.21.1";
    pack.loader_version = "0.16.5";
    for (auto const& path : order)
        pack.files.push_back(server.add(path, files.at(path)));
    return pack;
}

std::vector<mc::Owned> owned_of(mc::PackIndex const& pack)
{
    std::vector<mc::Owned> owned;
    for (auto const& file : pack.files)
        owned.push_back({ file.path, file.sha512 });
    return owned;
}

class PackFiles : public testing::Test {
protected:
    fs::path staging() const { return own / ".setup-staging"; }

    TempDir root;
    fs::path own = root / "inst";
    pack_server::PackServer server;
};

TEST_F(PackFiles, FirstRunPlacesEveryFileAndARepeatRunFetchesNothing)
{
    Files const served = {
        { "mods/a.jar", mod_jar("a") },
        { "shaderpacks/s.zip", generated_bytes(3'000'000, 1) }, // many pieces on the way
        { "resourcepacks/r.zip", generated_bytes(5, 2) },
    };
    auto const pack = serve_pack(server, served, { "mods/a.jar", "shaderpacks/s.zip", "resourcepacks/r.zip" });

    for (int round = 0; round < 2; ++round) {
        auto run = install(server, own, pack);
        ASSERT_TRUE(run.result) << run.text();
        EXPECT_EQ(run.reports, reports_up_to(3, 3)) << round;
        EXPECT_EQ(run.result->files, owned_of(pack));
        EXPECT_TRUE(run.result->kept.empty());
        EXPECT_EQ(files_under(own), served) << round;
        EXPECT_FALSE(path_exists(staging()));
    }
    EXPECT_EQ(server.requests(), (std::vector<std::string> { "mods/a.jar", "shaderpacks/s.zip", "resourcepacks/r.zip" }));
}

TEST_F(PackFiles, OnlyFilesNotInTheirRightFormAreFetched)
{
    Files const served = {
        { "mods/present.jar", generated_bytes(1000, 1) },
        { "mods/off.jar", generated_bytes(1000, 2) },
        { "mods/replaced.jar", generated_bytes(1000, 3) },
        { "mods/off-edited.jar", generated_bytes(1000, 4) },
    };
    auto const pack = serve_pack(
        server, served, { "mods/present.jar", "mods/off.jar", "mods/replaced.jar", "mods/off-edited.jar" });
    write_files(own,
        {
            { "mods/present.jar", served.at("mods/present.jar") },          // in place: kept as it is
            { "mods/off.jar.disabled", served.at("mods/off.jar") },         // switched off: stays off
            { "mods/replaced.jar", "the player's own" },                    // other content: replaced
            { "mods/off-edited.jar.disabled", "switched off, then edited" }, // not the pack's: fetched anew
        });

    auto run = install(server, own, pack);
    ASSERT_TRUE(run.result) << run.text();
    EXPECT_EQ(run.reports, reports_up_to(4, 4));
    EXPECT_EQ(server.requests(), (std::vector<std::string> { "mods/replaced.jar", "mods/off-edited.jar" }));
    EXPECT_EQ(files_under(own),
        (Files {
            { "mods/present.jar", served.at("mods/present.jar") },
            { "mods/off.jar.disabled", served.at("mods/off.jar") },
            { "mods/replaced.jar", served.at("mods/replaced.jar") },
            { "mods/off-edited.jar", served.at("mods/off-edited.jar") },
            { "mods/off-edited.jar.disabled", "switched off, then edited" },
        }));
    EXPECT_EQ(run.result->files, owned_of(pack));
}

// The 3rd of 5 downloads fails in each way a download fails: nothing is moved, later files are not
// asked for, and the error names the 3rd file.
TEST_F(PackFiles, AFailedDownloadMovesNothing)
{
    struct Case {
        char const* name;
        Answer answer;
        int listed_size_change; // the index lists the file this many bytes longer than it is
        std::string text;
    };
    std::string const download = "c.jar could not be downloaded: ";
    Case const cases[] = {
        { "not found", Answer::NotFound, 0,
            download + "the download server is busy or did not hand out the file. Try again in a few minutes" },
        { "connection dropped", Answer::DropMidBody, 0,
            download
                + "there is no internet connection, or the download did not get through. Check the connection and "
                  "try again" },
        { "other bytes", Answer::OtherBytes, 0, "c.jar arrived damaged or is not the file that was expected" },
        { "shorter than listed", Answer::File, 1, "c.jar arrived damaged or is not the file that was expected" },
        { "longer than listed", Answer::File, -1, download + "the download is bigger than it should be" },
    };
    std::vector<std::string> const order = { "mods/a.jar", "mods/b.jar", "mods/c.jar", "mods/d.jar", "mods/e.jar" };
    Files served;
    for (std::size_t i = 0; i < order.size(); ++i)
        served[order[i]] = generated_bytes(400'000, static_cast<std::uint32_t>(i));

    int round = 0;
    for (auto const& c : cases) {
        auto const folder = root / ("inst-" + std::to_string(round++));
        // A file of the player's where the 1st file goes shows that nothing was moved.
        Files const before = { { "mods/a.jar", "the player's own" } };
        write_files(folder, before);
        auto pack = serve_pack(server, served, order);
        server.answer("mods/c.jar", c.answer);
        pack.files[2].size += c.listed_size_change;
        auto const asked_before = server.requests().size();

        auto run = install(server, folder, pack);
        EXPECT_EQ(run.text(), c.text) << c.name;
        EXPECT_EQ(run.reports, reports_up_to(2, 5)) << c.name;
        auto const asked = server.requests();
        EXPECT_EQ(std::vector<std::string>(asked.begin() + asked_before, asked.end()),
            (std::vector<std::string> { "mods/a.jar", "mods/b.jar", "mods/c.jar" }))
            << c.name;
        EXPECT_EQ(files_under(folder), before) << c.name;
        EXPECT_FALSE(path_exists(folder / ".setup-staging")) << c.name;
    }
}

TEST_F(PackFiles, GameStartedDuringTheDownloadsMovesNothing)
{
    Files const served = {
        { "mods/a.jar", generated_bytes(2000, 1) },
        { "mods/b.jar", generated_bytes(2000, 2) },
        { "mods/c.jar", generated_bytes(2000, 3) },
    };
    auto const pack = serve_pack(server, served, { "mods/a.jar", "mods/b.jar", "mods/c.jar" });
    Files const before = { { "mods/a.jar", "the player's own" } };
    write_files(own, before);
    std::atomic<bool> started = false;
    server.on_request([&](std::string const& path) {
        if (path == "mods/b.jar")
            started = true;
    });
    int asked = 0;

    auto run = install(server, own, pack, {}, [&] {
        ++asked;
        return started.load();
    });
    EXPECT_EQ(run.text(), "the game was started while the mods were downloading. Close it and try again");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(run.reports, reports_up_to(3, 3));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(files_under(own), before);
    EXPECT_FALSE(path_exists(staging()));
}

// The 2nd of 3 moves fails: the 1st is undone, whatever stood in its place is back, and the error
// names the 2nd file.
TEST_F(PackFiles, AFailedMoveIsUndone)
{
    struct Case {
        char const* name;
        Files before;                    // the player's files
        std::vector<std::string> folders; // and folders
    };
    Case const cases[] = {
        { "a folder of the player's in place of the file",
            { { "mods/a.jar", "the player's own" }, { "shaderpacks/s.zip/inside.txt", "keep me" } }, {} },
        { "a file in place of the folder", { { "shaderpacks", "not a folder" } }, {} },
        { "an empty folder in place of the file", {}, { "shaderpacks/s.zip" } },
    };
    Files const served = {
        { "mods/a.jar", generated_bytes(1000, 1) },
        { "shaderpacks/s.zip", generated_bytes(1000, 2) },
        { "resourcepacks/r.zip", generated_bytes(1000, 3) },
    };
    auto const pack = serve_pack(server, served, { "mods/a.jar", "shaderpacks/s.zip", "resourcepacks/r.zip" });

    int round = 0;
    for (auto const& c : cases) {
        auto const folder = root / ("inst-" + std::to_string(round++));
        write_files(folder, c.before);
        for (auto const& path : c.folders)
            fs::create_directories(folder / path);

        auto run = install(server, folder, pack);
        EXPECT_EQ(run.text(), "s.zip" + unwritable_tail) << c.name;
        EXPECT_EQ(files_under(folder), c.before) << c.name;
        for (auto const& path : c.folders)
            EXPECT_TRUE(fs::is_directory(folder / path)) << c.name;
        EXPECT_FALSE(path_exists(folder / ".setup-staging")) << c.name;
    }
}

TEST_F(PackFiles, FilesOfTheEarlierPackAreRemovedWhereThePlayerLeftThemAlone)
{
    std::string const gone = generated_bytes(500, 1), off = generated_bytes(500, 2), both = generated_bytes(500, 3),
                      edited = generated_bytes(500, 4), renamed = generated_bytes(500, 5),
                      outside = generated_bytes(500, 6), missing = generated_bytes(500, 7);
    write_files(own,
        {
            { "mods/gone.jar", gone },
            { "mods/off.jar.disabled", off },
            { "resourcepacks/both.zip", both },
            { "resourcepacks/both.zip.disabled", both },
            { "mods/edited.jar", "the player's version" },
            { "mods/case.jar", renamed },
        });
    write_bytes(root / "outside.jar", outside);
    auto const pack = serve_pack(server, { { "mods/Case.jar", renamed } }, { "mods/Case.jar" });
    std::vector<mc::Owned> const owned = {
        { "mods/gone.jar", mc::file_sha512(gone) },
        { "mods/off.jar", mc::file_sha512(off) },
        { "resourcepacks/both.zip", mc::file_sha512(both) },
        { "mods/edited.jar", mc::file_sha512(edited) },
        { "mods/case.jar", mc::file_sha512(renamed) }, // the new pack lists it in other letter case
        { "mods/../../outside.jar", mc::file_sha512(outside) },
        { "mods/missing.jar", mc::file_sha512(missing) },
    };

    auto run = install(server, own, pack, owned);
    ASSERT_TRUE(run.result) << run.text();
    EXPECT_TRUE(run.result->kept.empty());
#ifdef _WIN32
    // Windows ignores letter case in names: the file in place already is the new pack's, and it stays.
    EXPECT_EQ(files_under(own), (Files { { "mods/edited.jar", "the player's version" }, { "mods/case.jar", renamed } }));
#else
    EXPECT_EQ(files_under(own),
        (Files {
            { "mods/edited.jar", "the player's version" },
            { "mods/case.jar", renamed },
            { "mods/Case.jar", renamed },
        }));
#endif
    EXPECT_EQ(read_bytes(root / "outside.jar"), outside);
}

TEST_F(PackFiles, ANewModOfASwitchedOffIdArrivesSwitchedOff)
{
    std::string const old_zoom = mod_jar("zoom", "1");
    write_files(own, { { "mods/zoom-1.jar.disabled", old_zoom }, { "mods/map-1.jar", mod_jar("map", "1") } });
    std::vector<mc::Owned> const owned
        = { { "mods/zoom-1.jar", mc::file_sha512(old_zoom) }, { "mods/map-1.jar", mc::file_sha512(mod_jar("map", "1")) } };
    Files const served = {
        { "mods/zoom-2.jar", mod_jar("zoom", "2") },
        { "mods/map-2.jar", mod_jar("map", "2") },
        { "resourcepacks/zoom.zip", mod_jar("zoom", "3") }, // only mods are switched off
    };
    auto const pack = serve_pack(server, served, { "mods/zoom-2.jar", "mods/map-2.jar", "resourcepacks/zoom.zip" });

    for (int round = 0; round < 2; ++round) {
        auto run = install(server, own, pack, round == 0 ? owned : owned_of(pack));
        ASSERT_TRUE(run.result) << run.text();
        EXPECT_EQ(files_under(own),
            (Files {
                { "mods/zoom-2.jar.disabled", served.at("mods/zoom-2.jar") },
                { "mods/map-2.jar", served.at("mods/map-2.jar") },
                { "resourcepacks/zoom.zip", served.at("resourcepacks/zoom.zip") },
            }))
            << round;
    }
    EXPECT_EQ(server.requests().size(), 3u); // the switched-off copy counts as in place next time
}

TEST_F(PackFiles, AStagingFolderLeftByAKilledRunIsCleared)
{
    Files const served = { { "mods/a.jar", generated_bytes(1000, 1) }, { "mods/b.jar", generated_bytes(1000, 2) } };
    auto const pack = serve_pack(server, served, { "mods/a.jar", "mods/b.jar" });
    // The killed run had staged both files and moved the first into place.
    write_files(own,
        {
            { "mods/a.jar", served.at("mods/a.jar") },
            { ".setup-staging/0.old", "what stood there before" },
            { ".setup-staging/1.part", served.at("mods/b.jar").substr(0, 300) },
            { ".setup-staging/deeper/x", "x" },
        });

    auto run = install(server, own, pack);
    ASSERT_TRUE(run.result) << run.text();
    EXPECT_EQ(server.requests(), std::vector<std::string> { "mods/b.jar" });
    EXPECT_EQ(files_under(own), served);
}

TEST_F(PackFiles, RefusedBeforeAnythingIsFetched)
{
    auto const pack = serve_pack(server, { { "mods/a.jar", "a" } }, { "mods/a.jar" });
    write_bytes(root / "file", "a plain file");
    EXPECT_EQ(install(server, root / "file" / "inst", pack).text(), "the game folder" + unwritable_tail);

    // Only a checked index reaches the setup, but a path out of the folder must never be followed.
    auto outside = pack;
    outside.files[0].path = "mods/../a.jar";
    EXPECT_EQ(install(server, own, outside).text(),
        "the mod list cannot be used: mods/../a.jar is not a place a pack may write to");
    EXPECT_FALSE(path_exists(own));
    EXPECT_TRUE(server.requests().empty());
}

#ifdef _WIN32
// The game reads a resource pack while the setup replaces it, from a process of its own. Held the way
// the C runtime and Java's streams open a file (no rename or delete shared), the pack cannot be moved
// aside: the run fails with the player's text, and every file is as it was. Held with delete shared (as
// Java's channels open a file), the move goes through.
TEST_F(PackFiles, AFileTheGameHoldsOpenInAnotherProcess)
{
    Files const before = { { "mods/a.jar", "the player's a" }, { "resourcepacks/r.zip", "the player's r" } };
    Files const served = { { "mods/a.jar", generated_bytes(1000, 1) }, { "resourcepacks/r.zip", generated_bytes(1000, 2) } };
    auto const pack = serve_pack(server, served, { "mods/a.jar", "resourcepacks/r.zip" });
    for (std::string sharing : { "read-write", "all" }) {
        fs::remove_all(own);
        write_files(own, before);
        auto const ready = root / ("held-" + sharing);
        ::Run run;
        {
            testing_support::StartedChild game(root / "game", "javaw.exe",
                { "hold", os::path_to_utf8(own / "resourcepacks/r.zip"), sharing, os::path_to_utf8(ready) });
            ASSERT_TRUE(game.started);
            auto const deadline = std::chrono::steady_clock::now() + game.child_time_limit;
            while (!path_exists(ready) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(path_exists(ready)) << "the stand-in game could not open the pack";
            run = install(server, own, pack);
        }
        if (sharing == "all") {
            ASSERT_TRUE(run.result) << run.text();
            EXPECT_EQ(files_under(own), served);
        } else {
            EXPECT_EQ(run.text(), "r.zip" + unwritable_tail);
            EXPECT_EQ(files_under(own), before);
        }
        EXPECT_FALSE(path_exists(staging())) << sharing;
    }
}
#endif

// ---- faults that need a process of their own ---------------------------------------------------------------
#ifndef _WIN32
// (On Windows a setup run killed in a process of its own is tested in setup_crash_test.cpp.)

// Runs `work` in a child process and answers the text it gave, or why it gave none.
std::string in_child(std::function<std::string()> const& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    pid_t const child = fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        close(channel[0]);
        std::string text;
        try {
            text = work();
        } catch (std::exception const& e) {
            text = std::string("failed: ") + e.what();
        }
        for (std::string_view rest = text; !rest.empty();) {
            auto n = write(channel[1], rest.data(), rest.size());
            if (n <= 0)
                break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child ended abnormally";
}

// A full disk, as the write sees it: the process's file-size limit makes every write past it fail.
TEST(PackFilesFaults, AFullDiskWhileStagingMovesNothing)
{
    TempDir root;
    auto const own = root / "inst";
    Files const before = { { "mods/a.jar", "the player's own" } };
    write_files(own, before);

    auto text = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 1 << 20, 1 << 20 };
        setrlimit(RLIMIT_FSIZE, &limit);
        pack_server::PackServer server;
        Files const served = { { "mods/a.jar", generated_bytes(1000, 1) }, { "mods/big.jar", generated_bytes(4 << 20, 2) } };
        auto const pack = serve_pack(server, served, { "mods/a.jar", "mods/big.jar" });
        return install(server, own, pack).text();
    });
    EXPECT_EQ(text, "big.jar" + unwritable_tail);
    EXPECT_EQ(files_under(own), before);
    EXPECT_FALSE(path_exists(own / ".setup-staging"));
}

// Undoing a failed move fails too: the staging folder, which holds the file that stood in the way of
// the first move, is left for the next run rather than removed with that file.
TEST(PackFilesFaults, AnUndoThatFailsKeepsTheStagingFolder)
{
    auto const user = nobody();
    if (!user)
        GTEST_SKIP() << "needs root, to hand the folders to another user half-way";
    TempDir root;
    auto const own = root / "inst";
    write_files(own, { { "mods/a.jar", "the player's own" } });
    fs::create_directories(own / "shaderpacks"); // root's, so the other user cannot move into it
    Files const served = {
        { "mods/a.jar", generated_bytes(1000, 1) },
        { "shaderpacks/s.zip", generated_bytes(1000, 2) },
        { "resourcepacks/r.zip", generated_bytes(1000, 3) },
    };

    auto text = in_child([&] {
        pack_server::PackServer server;
        auto const pack = serve_pack(server, served, { "mods/a.jar", "shaderpacks/s.zip", "resourcepacks/r.zip" });
        // Once everything is staged (by root), the rest runs as a user who may move the player's file
        // out of the shared mods folder but may not remove root's file that then takes its place.
        auto hand_over = [&] {
            auto const mods = own / "mods";
            if (chmod(mods.c_str(), 01777) != 0 || chown((mods / "a.jar").c_str(), user->uid, user->gid) != 0
                || chmod((own / ".setup-staging").c_str(), 0777) != 0 || !become(*user))
                throw std::runtime_error("cannot hand the folders over");
            return false;
        };
        return install(server, own, pack, {}, hand_over).text();
    });
    EXPECT_EQ(text, "s.zip" + unwritable_tail);
    EXPECT_EQ(read_bytes(own / ".setup-staging/0.old"), "the player's own");
    EXPECT_EQ(read_bytes(own / "mods/a.jar"), served.at("mods/a.jar"));
    EXPECT_FALSE(path_exists(own / "shaderpacks/s.zip"));
    EXPECT_FALSE(path_exists(own / "resourcepacks/r.zip"));
}

// Runs killed at many points, during the downloads and during the moves: after the next run, even one
// that cannot download, every pack file is either what stood there before or the whole new file, and a
// run that can download completes.
TEST(PackFilesFaults, KilledRunsLeaveWholeFilesAndTheNextRunCompletes)
{
    TempDir root;
    auto const own = root / "inst";
    std::vector<std::string> const order
        = { "mods/a.jar", "mods/b.jar", "mods/c.jar", "shaderpacks/s.zip", "resourcepacks/r.zip", "mods/d.jar" };
    Files served, before;
    for (std::size_t i = 0; i < order.size(); ++i) {
        served[order[i]] = generated_bytes(512 * 1024, static_cast<std::uint32_t>(i));
        before[order[i]] = "an earlier version of " + order[i];
    }

    for (int round = 0; round < 16; ++round) {
        // Every round updates the same earlier files; a killed run may leave some of them replaced.
        write_files(own, before);
        testing_support::ForkedChild child([&](std::function<void()> const& report) {
            pack_server::PackServer server;
            auto const pack = serve_pack(server, served, order);
            auto agent = server.agent();
            (void)mc::install_pack_files(own, pack, {}, mc::FetchSource { agent, {} }, {},
                [&](std::size_t, std::size_t) { report(); });
            return 0;
        });
        // Wait for a chosen report, then a little more: the first rounds fall among the downloads, the
        // later ones after the last report, among the moves.
        int const downloads = static_cast<int>(order.size());
        (void)child.wait_for_reports(std::min(round, downloads) + 1);
        usleep(static_cast<useconds_t>(round < downloads ? round * 373 % 3000 : (round - downloads) * 25));
        child.kill_now();

        // The next run is offline: it fails, but first puts back whatever the killed run had taken away,
        // so every file is there, whole, in one version or the other.
        if (!served.empty()) {
            pack_server::PackServer offline;
            auto pack = serve_pack(offline, served, order);
            for (auto const& path : order)
                offline.answer(path, Answer::DropMidBody);
            (void)install(offline, own, pack);
        }
        for (auto const& path : order) {
            ASSERT_TRUE(path_exists(own / path)) << "round " << round << ": " << path;
            auto const now = read_bytes(own / path);
            EXPECT_TRUE(now == before.at(path) || now == served.at(path)) << "round " << round << ": " << path;
        }
    }

    pack_server::PackServer server;
    auto run = install(server, own, serve_pack(server, served, order));
    ASSERT_TRUE(run.result) << run.text();
    EXPECT_EQ(files_under(own), served);
}

// Killed at the one moment when the player's file is only in the staging folder: between moving it
// there and moving the new file into its place. The next run cannot download anything, yet the player's
// file is back where it was; the run after that completes.
TEST(PackFilesFaults, KilledBetweenTheTwoRenamesOfAMoveLosesNoFile)
{
    TempDir root;
    auto const own = root / "inst";
    std::vector<std::string> const order = { "mods/a.jar", "mods/b.jar", "resourcepacks/r.zip" };
    Files served;
    for (std::size_t i = 0; i < order.size(); ++i)
        served[order[i]] = generated_bytes(10'000, static_cast<std::uint32_t>(i));
    Files const before = { { "mods/b.jar", "the player's own b" }, { "resourcepacks/r.zip", "the player's own r" } };

    for (int moment = 1; moment <= 2; ++moment) {
        fs::remove_all(own);
        write_files(own, before);
        testing_support::ForkedChild child([&](std::function<void()> const&) {
            pack_server::PackServer server;
            auto const pack = serve_pack(server, served, order);
            int moves = 0;
            mc::set_move_hook_for_testing([&] {
                if (++moves == moment)
                    raise(SIGKILL);
            });
            (void)install(server, own, pack);
            return 0;
        });
        auto const end = child.wait();
        ASSERT_FALSE(end.exited) << "moment " << moment;
        ASSERT_FALSE(path_exists(own / order[moment])) << "moment " << moment;

        pack_server::PackServer offline;
        auto const pack = serve_pack(offline, served, order);
        for (auto const& path : order)
            offline.answer(path, Answer::DropMidBody);
        auto const failed = install(offline, own, pack);
        ASSERT_FALSE(failed.result);
        EXPECT_EQ(failed.result.error().kind, mc::PackError::Kind::Download);
        auto now = files_under(own);
        EXPECT_EQ(now.at("mods/b.jar"), moment == 1 ? before.at("mods/b.jar") : served.at("mods/b.jar")) << "moment " << moment;
        EXPECT_EQ(now.at("resourcepacks/r.zip"), before.at("resourcepacks/r.zip")) << "moment " << moment;
        EXPECT_FALSE(path_exists(own / ".setup-staging")) << "moment " << moment;

        pack_server::PackServer online;
        auto const run = install(online, own, serve_pack(online, served, order));
        ASSERT_TRUE(run.result) << run.text();
        EXPECT_EQ(files_under(own), served);
    }
}

// The record of the moves lies in the player's folder: a place that no pack may write to is never used.
TEST(PackFilesFaults, ARecordOfMovesIsTrustedOnlyForPackPlaces)
{
    TempDir root;
    auto const own = root / "inst";
    write_files(own, { { ".setup-staging/0.old", "kept aside" }, { ".setup-staging/1.old", "the player's" },
        { ".setup-staging/moves.json", R"([[0,"../outside.txt"],[1,"mods/a.jar"],[2,"mods/gone.jar"],"x",[3]])" } });
    pack_server::PackServer server;
    auto const run = install(server, own, serve_pack(server, { { "mods/n.jar", "new" } }, { "mods/n.jar" }));
    ASSERT_TRUE(run.result) << run.text();
    EXPECT_EQ(files_under(root.path()), (Files { { "inst/mods/a.jar", "the player's" }, { "inst/mods/n.jar", "new" } }));
}

TEST(PackFilesFaults, AnEarlierFileThatCannotBeRemovedIsKeptOnce)
{
    auto const user = nobody();
    if (!user)
        GTEST_SKIP() << "needs root, to run as a user whom a folder refuses";
    TempDir root;
    auto const own = root / "inst";
    std::string const stuck = generated_bytes(500, 1), gone = generated_bytes(500, 2);
    // Both copies of the stuck pack lie in a folder the user may not change.
    write_files(own,
        { { "resourcepacks/stuck.zip", stuck }, { "resourcepacks/stuck.zip.disabled", stuck }, { "mods/gone.jar", gone } });
    for (auto const& folder : { own, own / "mods" }) {
        ASSERT_EQ(chown(folder.c_str(), user->uid, user->gid), 0);
    }
    std::vector<mc::Owned> const owned = {
        { "resourcepacks/stuck.zip", mc::file_sha512(stuck) },
        { "mods/gone.jar", mc::file_sha512(gone) },
    };

    auto text = in_child([&] {
        pack_server::PackServer server;
        auto const pack = serve_pack(server, { { "mods/new.jar", "new" } }, { "mods/new.jar" });
        if (!become(*user))
            return std::string("cannot become the user");
        auto run = install(server, own, pack, owned);
        if (!run.result)
            return run.text();
        std::string kept;
        for (auto const& file : run.result->kept)
            kept += file.path + " " + file.sha512 + "\n";
        return kept;
    });
    EXPECT_EQ(text, "resourcepacks/stuck.zip " + mc::file_sha512(stuck) + "\n");
    EXPECT_EQ(files_under(own),
        (Files {
            { "resourcepacks/stuck.zip", stuck },
            { "resourcepacks/stuck.zip.disabled", stuck },
            { "mods/new.jar", "new" },
        }));
}
#endif

}
