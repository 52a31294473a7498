/*
 * These tests follow changes between two versions of a mod pack through two calls.
 * mc::pack_changes compares the recorded state with the new pack index and returns the packs that
 * were replaced or dropped and those to switch on. mc::carry_pack_changes then applies that result
 * to options.txt, config/iris.properties and the shader packs' own option files. Cases run in a
 * temporary folder and compare the resulting files byte for byte, so line endings and untouched
 * lines count too. One test passes the result through the state file between the two calls, as
 * happens when a run is cut short.
 */
#include "mc/pack_changes.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using mc::PackChanges;
using mc::PackFile;
using mc::PackIndex;
using mc::Renamed;
using mc::State;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// "+" marks a file the program carries.
PackIndex pack_of(std::vector<std::string> const& paths)
{
    PackIndex pack;
    // Taken by value, since the mark is cut off the front of the copy.
    for (auto path : paths) {
        bool carried = path.starts_with("+");
        if (carried)
            path.erase(0, 1);
        // A carried file is told apart by its address alone: "+resourcepacks/Ours.zip" gets the
        // path resourcepacks/Ours.zip and the address "bundled:Ours.zip". Without a slash in the
        // path, rfind gives npos, adding 1 wraps to 0, and the whole path is taken.
        std::string url = carried ? "bundled:" + path.substr(path.rfind('/') + 1) : "https://cdn.modrinth.com/x";
        pack.files.push_back({ path, std::string(128, 'a'), url, 1 });
    }
    return pack;
}

// Builds the state an earlier run recorded. Paths in `left` stand for old files that are still in
// the folder; by default there are none, so files that are gone from the pack count as removed.
// The long value is made of "b" here and of "a" in pack_of, so a file kept under the same path
// still differs in it, and the cases expect no change from that.
State state_of(std::vector<std::string> const& paths, std::vector<std::string> left = {})
{
    State state;
    state.pack_name = "Pack";
    state.set_up_once = true;
    for (auto const& path : paths)
        state.files.push_back({ path, std::string(128, 'b') });
    state.left = std::move(left);
    return state;
}

// The version line and the CRLF endings are there to be preserved: later checks compare the whole
// file with another call of this function.
std::string options_listing(std::string const& packs) { return "version:4671\r\nresourcePacks:" + packs + "\r\n"; }

}

TEST(PackChanges, WhatChangedBetweenTwoPacks)
{
    struct Case {
        char const* what;
        std::optional<State> previous;
        std::vector<std::string> pack;
        std::string listed; // the resourcePacks value of options.txt
        bool first_run;
        PackChanges expected;
    };
    std::vector<std::string> const two_old { "resourcepacks/o1.zip", "resourcepacks/o2.zip" };
    // A state whose run stopped early: its files already match the pack, but a rename and an
    // addition are still waiting to be carried out.
    State pending = state_of({ "shaderpacks/s.zip", "resourcepacks/r.zip" });
    pending.renamed = { { "resourcepacks/x.zip", "resourcepacks/y.zip" } };
    pending.added = { "n.zip" };

    // Renames hold whole paths, additions only file names. One gone pack in use and one new pack
    // form a pair; with two against two no pairing is possible, so both old ones get nullopt, in
    // the order of the state rather than of options.txt. New packs are added only on a later run,
    // and where packs are gone, only if the old files are still there. A carried pack never counts
    // as new, so old.zip is dropped rather than renamed to Ours.zip. Of several gone shader packs
    // only the first is reported.
    std::vector<Case> const cases {
        { "a shader pack under a new name", state_of({ "shaderpacks/a.zip", "mods/m.jar" }),
            { "mods/m.jar", "shaderpacks/b.zip" }, "[]", false,
            { { { "shaderpacks/a.zip", "shaderpacks/b.zip" } }, {} } },
        { "shader packs dropped: only the first gone one counts",
            state_of({ "shaderpacks/a.zip", "shaderpacks/c.zip" }), { "mods/m.jar" }, "[]", false,
            { { { "shaderpacks/a.zip", std::nullopt } }, {} } },
        { "one pack in use replaced by one new pack", state_of({ "resourcepacks/old.zip" }),
            { "resourcepacks/new.zip" }, R"(["vanilla","file/old.zip"])", false,
            { { { "resourcepacks/old.zip", "resourcepacks/new.zip" } }, {} } },
        { "two in use replaced by two: both dropped, none added while the old ones were removed",
            state_of(two_old),
            { "resourcepacks/n1.zip", "resourcepacks/n2.zip" }, R"(["file/o2.zip","file/o1.zip"])", false,
            { { { "resourcepacks/o1.zip", std::nullopt }, { "resourcepacks/o2.zip", std::nullopt } }, {} } },
        { "two in use replaced by two, both old ones still there",
            state_of(two_old, two_old),
            { "resourcepacks/n1.zip", "resourcepacks/n2.zip" }, R"(["file/o1.zip","file/o2.zip"])", false,
            { { { "resourcepacks/o1.zip", std::nullopt }, { "resourcepacks/o2.zip", std::nullopt } },
                { "n1.zip", "n2.zip" } } },
        { "the same on a first run adds nothing",
            state_of(two_old, two_old),
            { "resourcepacks/n1.zip", "resourcepacks/n2.zip" }, R"(["file/o1.zip","file/o2.zip"])", true,
            { { { "resourcepacks/o1.zip", std::nullopt }, { "resourcepacks/o2.zip", std::nullopt } }, {} } },
        { "a gone pack not in use and still there: the new one is added",
            state_of({ "resourcepacks/old.zip" }, { "resourcepacks/old.zip" }), { "resourcepacks/new.zip" },
            R"(["vanilla"])", false, { {}, { "new.zip" } } },
        { "a gone pack not in use and removed: nothing added", state_of({ "resourcepacks/old.zip" }),
            { "resourcepacks/new.zip" }, R"(["vanilla"])", false, {} },
        { "the carried pack is never a new pack", state_of({ "resourcepacks/old.zip" }),
            { "+resourcepacks/Ours.zip" }, R"(["file/old.zip"])", false,
            { { { "resourcepacks/old.zip", std::nullopt } }, {} } },
        { "the same pack again keeps what was pending, nothing twice", pending,
            { "shaderpacks/s.zip", "resourcepacks/r.zip" }, R"(["file/r.zip"])", false,
            { pending.renamed, { "n.zip" } } },
        { "a previous state without files: every new pack is added", state_of({}),
            { "resourcepacks/a.zip", "+resourcepacks/Ours.zip", "mods/m.jar" }, "[]", false, { {}, { "a.zip" } } },
        { "no previous state on a later run", std::nullopt, { "resourcepacks/a.zip", "resourcepacks/b.zip" }, "[]",
            false, { {}, { "a.zip", "b.zip" } } },
        { "a path in another letter case is another file", state_of({ "resourcepacks/Old.zip" }),
            { "resourcepacks/old.zip" }, R"(["file/Old.zip"])", false,
            { { { "resourcepacks/Old.zip", "resourcepacks/old.zip" } }, {} } },
    };
    for (auto const& c : cases) {
        TempDir dir;
        // Whether a pack is in use is read from this file, so it has to exist before the call.
        write_bytes(dir / "options.txt", options_listing(c.listed));
        PackChanges changes = mc::pack_changes(dir.path(), pack_of(c.pack), c.previous, c.first_run);
        EXPECT_EQ(changes.renamed, c.expected.renamed) << c.what;
        EXPECT_EQ(changes.added, c.expected.added) << c.what;
    }
}

// The run that worked the changes out stops before its settings step; the next run finds them in the
// state file and carries them into iris.properties, the shader options and options.txt.
TEST(PackChanges, RenamedPacksAreCarriedByTheNextRun)
{
    TempDir dir;
    write_bytes(dir / "options.txt", options_listing(R"(["vanilla","file/old.zip","file/Ours.zip"])"));
    write_bytes(dir / "config/iris.properties", "enableShaders=true\r\nshaderPack=a.zip\r\n");
    write_bytes(dir / "shaderpacks/a.zip.txt", "player's options");
    // Ours.zip is in the old state and in the new pack, so it is neither gone nor new. That leaves
    // exactly one gone and one new resource pack, old.zip and new.zip, which makes them a pair.
    State const before
        = state_of({ "mods/m.jar", "shaderpacks/a.zip", "resourcepacks/old.zip", "resourcepacks/Ours.zip" });
    PackIndex const pack
        = pack_of({ "mods/m.jar", "shaderpacks/b.zip", "resourcepacks/new.zip", "+resourcepacks/Ours.zip" });

    PackChanges const worked_out = mc::pack_changes(dir.path(), pack, before, false);
    // The recorded files are already those of the new pack. Comparing them again finds no
    // difference, so the renames expected below can come only from the lists stored in the state.
    State recorded = state_of({ "mods/m.jar", "shaderpacks/b.zip", "resourcepacks/new.zip", "resourcepacks/Ours.zip" });
    recorded.renamed = worked_out.renamed;
    recorded.added = worked_out.added;
    ASSERT_TRUE(mc::write_setup_state(dir.path(), recorded));

    auto previous = mc::read_setup_state(dir.path());
    ASSERT_TRUE(previous);
    PackChanges const next = mc::pack_changes(dir.path(), pack, previous, false);
    EXPECT_EQ(next.renamed,
        (std::vector<Renamed> {
            { "shaderpacks/a.zip", "shaderpacks/b.zip" },
            { "resourcepacks/old.zip", "resourcepacks/new.zip" },
        }));
    // new.zip takes the place of old.zip through the rename; listing it as an addition too would
    // handle it twice.
    EXPECT_TRUE(next.added.empty());

    // new.zip takes over the exact position of old.zip in the list. The player's shader options
    // are copied to the new name and the old file stays. The owner's options passed to the call
    // must not replace them.
    std::map<std::string, std::string> const carried {
        { "options.txt", options_listing(R"(["vanilla","file/new.zip","file/Ours.zip"])") },
        { "config/iris.properties", "enableShaders=true\r\nshaderPack=b.zip\r\n" },
        { "shaderpacks/a.zip.txt", "player's options" },
        { "shaderpacks/b.zip.txt", "player's options" },
    };
    // Carried out twice (a run that stopped before it could empty the lists): the same files.
    for (int round = 0; round < 2; ++round) {
        mc::carry_pack_changes(dir.path(), next.renamed, next.added, pack, false, "owner's options");
        for (auto const& [name, text] : carried)
            EXPECT_EQ(read_bytes(dir / name), text) << name << ", round " << round;
    }
}

TEST(PackChanges, CarryingOut)
{
    struct Case {
        char const* what;
        std::vector<Renamed> renamed;
        std::vector<std::string> added;
        bool first_run;
        std::string listed_before;
        std::string listed_after;
        std::string iris_after;
    };
    // The shader line comes first so that dropping it shows whether its line ending goes too: what
    // remains must be just the enableShaders line.
    std::string const iris = "shaderPack=a.zip\r\nenableShaders=true\r\n";
    // Drops apply on a first run as well, but additions and the carried pack do not. On a later
    // run m.zip is already listed and isn't repeated, Ours.zip keeps its place, and only n.zip is
    // appended; a missing Ours.zip goes to the end. In the last case mods/a.zip shares its name
    // with the shader pack and the listed resource pack, so matching by file name alone would
    // change both files.
    std::vector<Case> const cases {
        { "a shader pack dropped", { { "shaderpacks/a.zip", std::nullopt } }, {}, false, R"(["file/Ours.zip"])",
            R"(["file/Ours.zip"])", "enableShaders=true\r\n" },
        { "a resource pack dropped", { { "resourcepacks/r.zip", std::nullopt } }, {}, true,
            R"(["vanilla","file/r.zip","file/s.zip"])", R"(["vanilla","file/s.zip"])", iris },
        { "additions and the carried pack wait for a later run", {}, { "n.zip" }, true, R"(["vanilla"])",
            R"(["vanilla"])", iris },
        { "a later run adds them and puts the carried pack back at the end", {}, { "n.zip", "m.zip" }, false,
            R"(["file/Ours.zip","file/m.zip"])", R"(["file/Ours.zip","file/m.zip","file/n.zip"])", iris },
        { "the carried pack the player switched off goes back on", {}, {}, false, R"(["vanilla"])",
            R"(["vanilla","file/Ours.zip"])", iris },
        { "a rename outside the packs' folders is passed over", { { "mods/a.zip", "mods/b.zip" } }, {}, true,
            R"(["file/a.zip"])", R"(["file/a.zip"])", iris },
    };
    PackIndex const pack = pack_of({ "mods/m.jar", "+resourcepacks/Ours.zip" });
    for (auto const& c : cases) {
        TempDir dir;
        write_bytes(dir / "options.txt", options_listing(c.listed_before));
        write_bytes(dir / "config/iris.properties", iris);
        write_bytes(dir / "shaderpacks/a.zip.txt", "player's options");
        mc::carry_pack_changes(dir.path(), c.renamed, c.added, pack, c.first_run, "owner's options");
        EXPECT_EQ(read_bytes(dir / "options.txt"), options_listing(c.listed_after)) << c.what;
        EXPECT_EQ(read_bytes(dir / "config/iris.properties"), c.iris_after) << c.what;
        // Even a dropped shader pack leaves the player's options for it in place.
        EXPECT_EQ(read_bytes(dir / "shaderpacks/a.zip.txt"), "player's options") << c.what;
    }
}

TEST(PackChanges, SettingsFilesThatAreMissingStayMissing)
{
    TempDir dir;
    PackIndex const pack = pack_of({ "shaderpacks/b.zip", "resourcepacks/n.zip", "+resourcepacks/Ours.zip" });
    // r.zip is gone from the pack but still in the folder. Without an options.txt it doesn't count
    // as in use, so n.zip becomes an addition instead of its replacement. The shader rename
    // doesn't depend on any settings file.
    State const previous = state_of({ "shaderpacks/a.zip", "resourcepacks/r.zip" }, { "resourcepacks/r.zip" });
    PackChanges const changes = mc::pack_changes(dir.path(), pack, previous, false);
    EXPECT_EQ(changes.renamed, (std::vector<Renamed> { { "shaderpacks/a.zip", "shaderpacks/b.zip" } }));
    EXPECT_EQ(changes.added, std::vector<std::string> { "n.zip" });

    // There is a rename, an addition and a carried pack to apply, and it is a later run, so each
    // settings file would have something to receive. Still none may be created, nor the folders
    // they would lie in.
    mc::carry_pack_changes(dir.path(), changes.renamed, changes.added, pack, false, std::nullopt);
    EXPECT_FALSE(path_exists(dir / "options.txt"));
    EXPECT_FALSE(path_exists(dir / "config"));
    EXPECT_FALSE(path_exists(dir / "shaderpacks"));
}
