/*
 * Checks the xray_check task and move_pack_aside on real folders. The check looks through the
 * resource packs of the last-used installation and of the setup's own, and moves X-ray packs into
 * resourcepacks-switched-off beside them under a free name. While the game runs it moves nothing
 * and lists the packs as waiting. It can also put our own pack back into options.txt. The tests
 * compare the JSON answer, the folders afterwards and the log, since a pack that could not be
 * moved is told by the log alone.
 */
#include "app/packs.hpp"

#include "captured_log.hpp"
#include "status_fixtures.hpp"
#include "testing/started_child.hpp"
#include "os/files.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace status_fixtures;
using nlohmann::json;
using Names = std::vector<std::string>;

// An options.txt that lists no pack of ours, so a check free to write would add it.
std::string const options_line = "version:3955\nresourcePacks:[\"vanilla\"]\nlang:en_us\n";

// The pack made here is the one the log describes as `see-through: 2, ores: 0`; those numbers in
// the tests depend on clear_stone_pack().
void put_xray_zip(fs::path const& path) { write_jar(path, clear_stone_pack()); }

Names strings(json const& list) { return list.get<Names>(); }

// A pack keeps its name if that is free; otherwise a number from 2 upwards goes before the
// extension: with `Xray Ultimate.zip` and `Xray Ultimate (2).zip` taken, the next is `Xray
// Ultimate (3).zip`. What is already in the aside folder is not overwritten.
TEST(XrayCheck, MovesXrayPacksAsideUnderFreeNames)
{
    struct Case {
        char const* what;
        std::function<void(fs::path const& packs, fs::path const& aside)> arrange;
        Names switched_off;
        Names aside_after;
    };
    Case const cases[] = {
        { "its own name, the folder made on the way", [](auto const& packs, auto const&) { put_xray_zip(packs / "Xray Ultimate.zip"); },
            { "Xray Ultimate.zip" }, { "Xray Ultimate.zip" } },
        { "the third of a name",
            [](auto const& packs, auto const& aside) {
                put_xray_zip(packs / "Xray Ultimate.zip");
                write_bytes(aside / "Xray Ultimate.zip", "first");
                write_bytes(aside / "Xray Ultimate (2).zip", "second");
            },
            { "Xray Ultimate.zip" }, { "Xray Ultimate (2).zip", "Xray Ultimate (3).zip", "Xray Ultimate.zip" } },
        { "a folder keeps its whole name as stem",
            [](auto const& packs, auto const& aside) {
                // For a folder `.beta` is part of the name and no extension, so the number goes at
                // the end: `Clear.beta (2)`, not `Clear (2).beta`.
                write_folder_pack(packs / "Clear.beta", clear_stone_pack());
                fs::create_directories(aside / "Clear.beta");
            },
            { "Clear.beta" }, { "Clear.beta", "Clear.beta (2)" } },
        { "a leading dot starts no extension",
            [](auto const& packs, auto const& aside) {
                // The whole of `.zip` is the stem, as in std::filesystem, so the number follows
                // it: `.zip (2)`.
                put_xray_zip(packs / ".zip");
                write_bytes(aside / ".zip", "taken");
            },
            { ".zip" }, { ".zip", ".zip (2)" } },
#ifndef _WIN32 // a link needs a privilege on Windows
        { "a broken link takes a name",
            [](auto const& packs, auto const& aside) {
                put_xray_zip(packs / "X.zip");
                fs::create_directories(aside);
                // fs::exists() follows links and would report this name as free although an entry
                // holds it. The link has to count as taken, so the pack becomes `X (2).zip`.
                fs::create_symlink(aside / "nowhere", aside / "X.zip");
            },
            { "X.zip" }, { "X (2).zip", "X.zip" } },
#endif
#ifdef _WIN32 // where one folder cannot hold names that differ only in letter case
        { "sorted by bytes: upper case first, a name before a longer one",
            [](auto const& packs, auto const&) {
                // Upper-case letters have lower byte values than lower-case ones, so `C.zip` comes
                // before `b.zip`. The packs are created out of order, so the sorted answer cannot
                // come from the order of creation.
                for (auto name : { "b.zip", "C.zip", "A.zip", "A.zip.zip" })
                    put_xray_zip(packs / name);
            },
            { "A.zip", "A.zip.zip", "C.zip", "b.zip" }, { "A.zip", "A.zip.zip", "C.zip", "b.zip" } },
#else
        { "sorted by bytes: upper case first, a name before a longer one",
            [](auto const& packs, auto const&) {
                for (auto name : { "b.zip", "A.zip", "a.zip", "a.zip.zip" })
                    put_xray_zip(packs / name);
            },
            { "A.zip", "a.zip", "a.zip.zip", "b.zip" }, { "A.zip", "a.zip", "a.zip.zip", "b.zip" } },
#endif
        { "ORES.ZIP and a folder without pack.mcmeta are passed over",
            [](auto const& packs, auto const&) {
                put_xray_zip(packs / "ORES.ZIP");
                auto entries = clear_stone_pack();
                // Relies on pack.mcmeta being the first entry of clear_stone_pack(). Without it
                // the folder is no pack, however see-through its textures are.
                entries.erase(entries.begin());
                write_folder_pack(packs / "Loose", entries);
                write_bytes(packs / "notes.txt", "x");
                put_xray_zip(packs / "real.zip");
            },
            { "real.zip" }, { "real.zip" } },
        { "a plain pack stays",
            [](auto const& packs, auto const&) { write_jar(packs / "Faithful.zip", { { "pack.mcmeta", pack_fixtures::pack_meta() } }); },
            {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::CapturedLog log;
        Rig rig;
        auto packs = rig.own / "resourcepacks";
        auto aside = rig.own / "resourcepacks-switched-off";
        fs::create_directories(packs);
        c.arrange(packs, aside);
        // Taken after the case has filled the folder, so the count at the end of the loop shows
        // that nothing besides the reported packs left it.
        auto before = names_in(packs);
        auto report = rig.task("xray_check");
        EXPECT_EQ(strings(report["switchedOff"]), c.switched_off);
        EXPECT_EQ(report["waiting"], json::array());
        EXPECT_EQ(names_in(aside), c.aside_after);
        for (auto const& name : c.switched_off) {
            // symlink_status() does not follow links, so a dangling link left behind would count
            // as still there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(packs / name))) << name;
            // Appending an empty path gives the folder with its trailing separator. The search
            // stops there because the name after it may carry a number.
            EXPECT_NE(log.out.str().find("[WARN][panel_app_lib::packs] packs: an X-ray pack was switched off: " + name
                          + " (see-through: 2, ores: 0, moved to " + os::path_to_utf8(aside / "")),
                std::string::npos)
                << log.out.str();
        }
        EXPECT_EQ(names_in(packs).size(), before.size() - c.switched_off.size());
    }
}

TEST(XrayCheck, ReportsWithTheLogRecordWordForWord)
{
    testing_support::CapturedLog log;
    Rig rig;
    put_xray_zip(rig.own / "resourcepacks" / "Xray Ultimate.zip");
    EXPECT_EQ(rig.task("xray_check").dump(), R"({"switchedOff":["Xray Ultimate.zip"],"waiting":[]})");
    auto text = log.out.str();
    auto at = text.find("[WARN]");
    // Stops the test here, as substr() with npos would throw.
    ASSERT_NE(at, std::string::npos) << text;
    // The text runs from the first warning to the end of the log, so a further record after it
    // would fail the comparison too.
    EXPECT_EQ(text.substr(at), "[WARN][panel_app_lib::packs] packs: an X-ray pack was switched off: Xray Ultimate.zip "
                               "(see-through: 2, ores: 0, moved to "
            + (rig.own / "resourcepacks-switched-off" / "Xray Ultimate.zip").string() + ")\n");
}

// The numbering ends at 1000. `X.zip` and the numbers 2 to 999 take 999 names, which leaves `X
// (1000).zip` for the first check. The second check finds no name left, leaves the pack in place
// and says so in the log, while its answer shows an empty list.
TEST(XrayCheck, ThousandNamesTakenLeavesThePack)
{
    testing_support::CapturedLog log;
    Rig rig;
    auto aside = rig.own / "resourcepacks-switched-off";
    put_xray_zip(rig.own / "resourcepacks" / "X.zip");
    write_bytes(aside / "X.zip", "");
    for (int n = 2; n <= 999; ++n)
        write_bytes(aside / ("X (" + std::to_string(n) + ").zip"), "");
    // With one number left it is taken; with none the pack stays.
    EXPECT_EQ(rig.task("xray_check").dump(), R"({"switchedOff":["X.zip"],"waiting":[]})");
    EXPECT_TRUE(fs::exists(aside / "X (1000).zip"));
    // The first check moved the pack away, so the second one needs a new copy.
    put_xray_zip(rig.own / "resourcepacks" / "X.zip");
    EXPECT_EQ(rig.task("xray_check").dump(), R"({"switchedOff":[],"waiting":[]})");
    EXPECT_TRUE(fs::exists(rig.own / "resourcepacks" / "X.zip"));
    EXPECT_FALSE(fs::exists(aside / "X (1001).zip"));
    EXPECT_NE(log.out.str().find("[WARN][panel_app_lib::packs] packs: X.zip could not be moved: too many packs of that "
                                 "name were moved aside already\n"),
        std::string::npos)
        << log.out.str();
}

// A running game blocks both halves of the check: X-ray packs stay and are listed as waiting,
// sorted by name, and options.txt is left alone although our pack is in the folder and not listed
// there. The aside folder is not created and nothing is logged.
TEST(XrayCheck, WhileTheGameRunsNothingMoves)
{
    testing_support::CapturedLog log;
    Rig rig;
    put_xray_zip(rig.own / "resourcepacks" / "Xray Ultimate.zip");
    put_xray_zip(rig.own / "resourcepacks" / "Another.zip");
    write_bytes(rig.own / "options.txt", options_line);
    write_pack_json(rig.config, { { "mods/a.jar", "a" } });
    write_bytes(rig.own / "resourcepacks" / "Vashmorrow.zip", "ours, switched off in options.txt");
    // The child has to live until the checks below are done; it is found as the game by its name
    // and its place under the runtime folder.
    testing_support::StartedChild game(rig.dir / "runtime" / "java-runtime-delta" / "bin", "javaw.exe", { "wait" });
    ASSERT_TRUE(game.started);
    EXPECT_EQ(rig.task("xray_check").dump(), R"({"switchedOff":[],"waiting":["Another.zip","Xray Ultimate.zip"]})");
    EXPECT_EQ(names_in(rig.own / "resourcepacks"), (Names { "Another.zip", "Vashmorrow.zip", "Xray Ultimate.zip" }));
    EXPECT_FALSE(fs::exists(rig.own / "resourcepacks-switched-off"));
    EXPECT_EQ(testing_support::read_bytes(rig.own / "options.txt"), options_line);
    EXPECT_EQ(log.out.str(), "");
}

// The answer follows the order of the folders, the last-used installation first and the setup's
// own second, so `Profile.zip` stands before `Own.zip` against the alphabet. When both are the
// same folder it is looked through once, even if the paths are spelled differently.
TEST(XrayCheck, LooksInTheLastUsedInstallationAndTheSetupsOwnOnce)
{
    struct Case {
        char const* what;
        std::function<std::optional<fs::path>(Rig&)> game_dir; // the last-used profile's gameDir
        Names switched_off;
    };
    Case const cases[] = {
        { "both folders", [](Rig& rig) { return rig.dir / "profile"; }, { "Profile.zip", "Own.zip" } },
        { "the profile without gameDir uses the game folder", [](Rig&) { return std::nullopt; }, { "Game.zip", "Own.zip" } },
        { "the profile's gameDir is the installation folder", [](Rig& rig) { return rig.own; }, { "Own.zip" } },
        { "the same folder spelled otherwise", [](Rig& rig) { return fs::path(rig.own.string() + "/."); }, { "Own.zip" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::CapturedLog log;
        Rig rig;
        // All three packs are there in each case, so a name missing from the answer shows that its
        // folder was not looked in.
        put_xray_zip(rig.dir / "profile" / "resourcepacks" / "Profile.zip");
        put_xray_zip(rig.game / "resourcepacks" / "Game.zip");
        put_xray_zip(rig.own / "resourcepacks" / "Own.zip");
        write_profiles(rig.game, { fabric_profile(c.game_dir(rig)) });
        EXPECT_EQ(strings(rig.task("xray_check")["switchedOff"]), c.switched_off);
        // A second pass over the same folder could try to move a pack that is already gone; no
        // such failure may be logged.
        EXPECT_EQ(log.out.str().find("could not be moved"), std::string::npos) << log.out.str();
    }
}

// Our pack is added to the resourcePacks line when its file is in the folder and the line does not
// name it yet. The other lines of options.txt stay as they are.
TEST(XrayCheck, SwitchesOurOwnPackBackOn)
{
    struct Case {
        char const* what;
        std::string options;
        bool pack_json_usable;
        bool pack_there;
        std::string options_after;
        bool logged;
    };
    // The expected result: our pack goes after `vanilla`, with the `file/` prefix, and the lines
    // around it are unchanged.
    std::string const listed = "version:3955\nresourcePacks:[\"vanilla\",\"file/Vashmorrow.zip\"]\nlang:en_us\n";
    Case const cases[] = {
        { "switched back on", options_line, true, true, listed, true },
        { "already listed: nothing written", listed, true, true, listed, false },
        { "the pack index cannot be loaded: the carried one is used", options_line, false, true, listed, true },
        { "our pack is not in the folder", options_line, true, false, options_line, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::CapturedLog log;
        Rig rig;
        write_bytes(rig.own / "options.txt", c.options);
        // An unreadable pack.json must not stop the pack from being switched back on.
        if (c.pack_json_usable)
            write_pack_json(rig.config, { { "mods/a.jar", "a" } });
        else
            write_bytes(rig.config / "pack.json", "{not json");
        if (c.pack_there)
            write_bytes(rig.own / "resourcepacks" / "Vashmorrow.zip", "ours");
        put_xray_zip(rig.own / "resourcepacks" / "Xray.zip");
        // Read before the check: equal bytes alone would not show whether the file was written
        // again, but a changed time does.
        auto time_before = fs::last_write_time(rig.own / "options.txt");
        EXPECT_EQ(rig.task("xray_check").dump(), R"({"switchedOff":["Xray.zip"],"waiting":[]})");
        EXPECT_EQ(testing_support::read_bytes(rig.own / "options.txt"), c.options_after);
        if (c.options_after == c.options) {
            EXPECT_EQ(fs::last_write_time(rig.own / "options.txt"), time_before);
        }
        // The search result is compared with the flag, so the case fails both when the record is
        // missing and when it appears without a change.
        EXPECT_EQ(log.out.str().find("[INFO][panel_app_lib::packs] packs: Vashmorrow.zip was switched back on in our installation\n")
                != std::string::npos,
            c.logged)
            << log.out.str();
    }
}

// A folder or file that cannot be used must not make the task fail. The answer stays well formed,
// and a pack that cannot be moved is left in place with a log record. An unreadable launcher list
// does not end the check: the game folder is looked in instead, so `Game.zip` is still moved.
TEST(XrayCheck, BadFoldersAnswerAndChangeNothing)
{
    struct Case {
        char const* what;
        std::function<void(Rig&)> arrange;
        std::string want;
        std::string logged;
    };
    Case const cases[] = {
        { "resourcepacks is a file", [](Rig& rig) { write_bytes(rig.own / "resourcepacks", "x"); },
            R"({"switchedOff":[],"waiting":[]})", "" },
        { "a file named resourcepacks-switched-off",
            [](Rig& rig) {
                put_xray_zip(rig.own / "resourcepacks" / "Xray.zip");
                write_bytes(rig.own / "resourcepacks-switched-off", "in the way");
            },
            R"({"switchedOff":[],"waiting":[]})", "packs: Xray.zip could not be moved: " },
        { "the launcher's list is not JSON",
            [](Rig& rig) {
                write_bytes(rig.game / "launcher_profiles.json", "{\"profiles\":");
                put_xray_zip(rig.game / "resourcepacks" / "Game.zip");
            },
            R"({"switchedOff":["Game.zip"],"waiting":[]})", "" },
        { "a pack that is not a ZIP",
            [](Rig& rig) { write_bytes(rig.own / "resourcepacks" / "Broken.zip", "PK but not really"); },
            R"({"switchedOff":[],"waiting":[]})", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::CapturedLog log;
        Rig rig;
        c.arrange(rig);
        EXPECT_EQ(rig.task("xray_check").dump(), c.want);
        // An empty `logged` asks for the opposite check: no record may speak of something that
        // could not be done.
        if (c.logged.empty())
            EXPECT_EQ(log.out.str().find("could not"), std::string::npos) << log.out.str();
        else
            EXPECT_NE(log.out.str().find(c.logged), std::string::npos) << log.out.str();
    }
    // The file in the way is still there and the pack too.
    Rig rig;
    // Set up once more because the loop looks at the answer and the log, not at the files left
    // behind.
    put_xray_zip(rig.own / "resourcepacks" / "Xray.zip");
    write_bytes(rig.own / "resourcepacks-switched-off", "in the way");
    rig.task("xray_check");
    EXPECT_EQ(testing_support::read_bytes(rig.own / "resourcepacks-switched-off"), "in the way");
    EXPECT_TRUE(fs::exists(rig.own / "resourcepacks" / "Xray.zip"));
}

// Both checks see the same twelve packs, and the plain names are already taken in the aside
// folder, so both compete for names such as `Xray 0 (2).zip`. A pack lost on the way, reported by
// both or written over another would show in the lists and counts below.
TEST(XrayCheck, TwoChecksAtOnceLoseNoPack)
{
    Rig rig;
    auto packs = rig.own / "resourcepacks";
    auto aside = rig.own / "resourcepacks-switched-off";
    Names names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("Xray " + std::to_string(i) + ".zip");
        put_xray_zip(packs / names.back());
    }
    // Names already taken aside, so both checks race for the same numbered names.
    for (auto const& name : names)
        write_bytes(aside / name, "older");
    // run_xray_check is called directly, so both threads get the same input. Each writes a report
    // of its own, read after join(), so no lock is needed.
    app::XrayInput input { std::nullopt, rig.own, std::nullopt, false };
    app::XrayReport first, second;
    std::thread a([&] { first = app::run_xray_check(input); });
    std::thread b([&] { second = app::run_xray_check(input); });
    a.join();
    b.join();
    Names moved = first.switchedOff;
    moved.insert(moved.end(), second.switchedOff.begin(), second.switchedOff.end());
    std::sort(moved.begin(), moved.end());
    // Creation went by number, but by bytes `Xray 10.zip` comes before `Xray 2.zip`, so the
    // expected names are sorted like the moved ones.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(moved, names); // each pack moved by exactly one of them
    EXPECT_EQ(names_in(packs), Names {});
    auto after = names_in(aside);
    // 12 older files and 12 moved packs make 24; a smaller number would mean that one replaced
    // another.
    EXPECT_EQ(after.size(), 2 * names.size());
    for (auto const& name : names)
        EXPECT_EQ(testing_support::read_bytes(aside / name), "older") << name;
}

// A refusal comes back as an error text and changes nothing on disk. Paths are compared by the
// folder they mean, so `resourcepacks/./` is still the folder the pack is in. A pack cannot go
// into itself or below itself, and a path ending in `..` gives no name to move it under.
TEST(MovePackAside, Refusals)
{
    testing_support::TempDir dir;
    auto packs = dir / "resourcepacks";
    write_folder_pack(packs / "Pack", clear_stone_pack());
    put_xray_zip(packs / "File.zip");
    struct Case {
        char const* what;
        fs::path pack, target;
        std::string reason;
    } const cases[] = {
        { "no name", packs / "Pack" / "..", dir / "aside", "the pack has no name" },
        { "the target inside the pack", packs / "Pack", packs / "Pack" / "deeper" / "aside", "that folder is inside the pack" },
        { "the target is the pack", packs / "Pack", packs / "Pack", "that folder is inside the pack" },
        { "already there", packs / "File.zip", packs, "the pack is already in that folder" },
        { "already there, spelled otherwise", packs / "File.zip", packs / "." / "", "the pack is already in that folder" },
    };
    for (auto const& c : cases) {
        auto moved = app::move_pack_aside(c.pack, c.target);
        // Must stop the test on a success, because error() may be read only when there is an
        // error.
        ASSERT_FALSE(moved) << c.what;
        EXPECT_EQ(moved.error(), c.reason) << c.what;
    }
    // The refusal has to come before the target folder is created, or the pack would be left with
    // new folders inside it.
    EXPECT_FALSE(fs::exists(packs / "Pack" / "deeper"));
    auto missing = app::move_pack_aside(packs / "Gone.zip", dir / "aside");
    ASSERT_FALSE(missing);
    // The system's own words for a missing file.
    EXPECT_EQ(missing.error(), os::file_info(packs / "Gone.zip").error().text);
    // After the five refusals and the missing file, both packs are still where they were.
    EXPECT_EQ(names_in(packs), (Names { "File.zip", "Pack" }));
}

}
