/*
 * Checks how the owner's settings reach a game folder without running over what the player has.
 * Key binds and pack lists are turned into pairs and then written into options.txt, while config
 * and shader files are created only where none exists. The key bind tests build on
 * owner_with_keys() and player_options, whose repeated, unbound and oddly spaced entries decide
 * the expected texts, so a change to either moves several results. Some tests call the function a
 * second time, because a repeated setup must leave the folder as it is.
 */
#include "mc/owner_apply.hpp"

#include "mc/setup_state.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include "testing/forked_child.hpp"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using mc::Bind;
using mc::EditOutcome;
using mc::KeyChange;
using mc::KeyNow;
using mc::ModKeyRow;
using mc::OptionPair;
using mc::OwnerSettings;
using mc::PackFile;
using mc::PackIndex;
using mc::UnwrittenFile;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

std::string crlf(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\r\n";
    return text;
}

// A url that starts with "bundled:" marks a file the pack carries itself. readd_carried_packs
// depends on that, so the default stands for a downloaded file.
PackFile pack_file(std::string path, std::string url = "https://cdn.modrinth.com/data/x")
{
    return { std::move(path), std::string(128, 'a'), std::move(url), 1 };
}

// Binds as the owner writes them: a mod key the game list should not hold, a default, a change, and a
// second bind of the same key that must never win over the first.
OwnerSettings owner_with_keys()
{
    OwnerSettings owner;
    // Taking the server's layout writes three of these. key.attack already has its default, the
    // zoomify bind is a mod key and the second key.jump loses to the first, which leaves jump on
    // z, the toolbar key unbound and hotbar 9 on 0.
    owner.keys.game = {
        { "key.attack", "key.mouse.left" },
        { "key.jump", "key.keyboard.z" },
        { "zoomify.key.zoom", "key.keyboard.c" },
        { "key.saveToolbarActivator", "key.keyboard.unknown" },
        { "key.jump", "key.keyboard.y" },
        { "key.hotbar.9", "key.keyboard.0" },
    };
    // key.keyboard.unknown means unbound. The zoom bind is still written to options.txt, but it
    // gives no row in the key views.
    owner.keys.mods = {
        { "key.push_to_talk", "key.keyboard.v" },
        { "zoomify.key.zoom", "key.keyboard.unknown" },
        { "key.journeymap.map_toggle_alt", "key.keyboard.j" },
        { "key.voice_chat", "key.keyboard.b" },
    };
    return owner;
}

// key.jump has two lines: the last, k, is the key in use, but a write lands on the first and
// removes the other. The hotbar key has no line, so its default counts. The space before
// key.keyboard.b is part of the value and makes it differ from the owner's.
std::string const player_options = crlf({
    "version:4671",
    "autoJump:false",
    "key_key.attack:key.mouse.left",
    "key_key.jump:key.keyboard.space",
    "key_key.push_to_talk:key.keyboard.n",
    "resourcePacks:[\"vanilla\"]",
    "key_key.jump:key.keyboard.k",
    "key_key.voice_chat: key.keyboard.b",
});

}

TEST(WriteKeyBinds, PairsForEachChoice)
{
    struct Case {
        char const* what;
        bool take;
        std::vector<std::string> owner_packs;
        std::vector<std::string> pack_entries;
        std::vector<OptionPair> expected;
    };
    // A bind becomes a pair with "key_" in front of its name. These four are expected in every
    // case, also when the player keeps their own game layout, and they come first.
    std::vector<OptionPair> const mod_pairs {
        { "key_key.push_to_talk", "key.keyboard.v" },
        { "key_zoomify.key.zoom", "key.keyboard.unknown" },
        { "key_key.journeymap.map_toggle_alt", "key.keyboard.j" },
        { "key_key.voice_chat", "key.keyboard.b" },
    };
    auto with = [&](std::vector<OptionPair> more) {
        auto all = mod_pairs;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    std::vector<OptionPair> const game_pairs { { "key_key.jump", "key.keyboard.z" },
        { "key_key.saveToolbarActivator", "key.keyboard.unknown" }, { "key_key.hotbar.9", "key.keyboard.0" } };

    // The game keys follow only when the layout is taken. The resourcePacks pair is left out when
    // both lists are empty, so the player's own list stays. The owner's entries go first and
    // repeats are dropped: vanilla, a and a, b give vanilla, a, b.
    std::vector<Case> const cases {
        { "player's layout kept, no packs", false, {}, {}, mod_pairs },
        { "server's layout taken", true, {}, {}, with(game_pairs) },
        { "owner's packs before the pack's, none twice", false, { "vanilla", "file/a.zip" },
            { "file/a.zip", "file/b.zip" },
            with({ { "resourcePacks", R"(["vanilla","file/a.zip","file/b.zip"])" } }) },
        { "only the pack's", false, {}, { "file/Ours.zip" }, with({ { "resourcePacks", R"(["file/Ours.zip"])" } }) },
        { "a quote in a name stays inside its JSON string", false, { "odd\"name" }, {},
            with({ { "resourcePacks", R"(["odd\"name"])" } }) },
    };
    for (auto const& c : cases) {
        OwnerSettings owner = owner_with_keys();
        owner.resource_packs = c.owner_packs;
        EXPECT_EQ(mc::write_key_binds(owner, c.take, c.pack_entries), c.expected) << c.what;
    }
}

TEST(WriteKeyBinds, AppliedTwiceChangesNothingTheSecondTime)
{
    TempDir dir;
    write_bytes(dir / "options.txt", player_options);
    OwnerSettings owner = owner_with_keys();
    owner.resource_packs = { "vanilla", "continuity:default" };
    auto pairs = mc::write_key_binds(owner, true, { "file/Ours.zip" });

    EditOutcome first = mc::write_option_pairs(dir.path(), pairs);
    EXPECT_EQ(first.changed, std::vector<std::string> { "options.txt" });
    EXPECT_TRUE(first.left.empty());
    std::string const after = read_bytes(dir / "options.txt");
    // Keys the file has keep their line: jump becomes z at its first line and the later k goes,
    // and voice_chat loses its space. The rest is appended in the order of the pairs, so the zoom
    // and map keys from the mod list come before the toolbar and hotbar keys.
    EXPECT_EQ(after,
        crlf({
            "version:4671",
            "autoJump:false",
            "key_key.attack:key.mouse.left",
            "key_key.jump:key.keyboard.z",
            "key_key.push_to_talk:key.keyboard.v",
            "resourcePacks:[\"vanilla\",\"continuity:default\",\"file/Ours.zip\"]",
            "key_key.voice_chat:key.keyboard.b",
            "key_zoomify.key.zoom:key.keyboard.unknown",
            "key_key.journeymap.map_toggle_alt:key.keyboard.j",
            "key_key.saveToolbarActivator:key.keyboard.unknown",
            "key_key.hotbar.9:key.keyboard.0",
        }));

    EditOutcome second = mc::write_option_pairs(dir.path(), pairs);
    EXPECT_TRUE(second.changed.empty());
    EXPECT_TRUE(second.left.empty());
    EXPECT_EQ(read_bytes(dir / "options.txt"), after);
}

TEST(PackResourceEntries, ResourcePacksOfThePackInOrder)
{
    PackIndex pack;
    pack.files = {
        pack_file("mods/sodium.jar"),
        pack_file("resourcepacks/b.zip"),
        pack_file("shaderpacks/s.zip"),
        pack_file("resourcepacks/Ours.zip", "bundled:Ours.zip"),
        pack_file("resourcepacks/a pack (1).zip"),
        pack_file("resourcepacks/odd,name.zip"),
    };
    // Files in resourcepacks/ become "file/" entries in the pack's order, not sorted, whether
    // downloaded or bundled. odd,name.zip is left out, as a comma is not allowed in a pack file
    // name.
    EXPECT_EQ(mc::pack_resource_entries(pack),
        (std::vector<std::string> { "file/b.zip", "file/Ours.zip", "file/a pack (1).zip" }));
}

TEST(WriteShaderSettings, CreatesOnlyWhatIsMissing)
{
    TempDir dir;
    write_bytes(dir / "config/zoomify.json", "player's own");
    OwnerSettings owner;
    // zoomify.json exists already and must keep the player's text. The two files in deeper folders
    // need those folders made. The path with ../ would leave the game folder and is skipped
    // without being reported.
    owner.files = {
        { "config/zoomify.json", "owner's zoom" },
        { "journeymap/config/6.0/journeymap.core.config", "core" },
        { "../outside.json", "never" },
        { "config/sub/deep.toml", "deep" },
    };
    owner.shader = "shadows=true\r\n";

    // The shader text goes to the pack's whole name plus .txt, so Pack 1.zip gives Pack 1.zip.txt.
    EXPECT_TRUE(mc::write_shader_settings(dir.path(), owner, "Pack 1.zip").empty());
    EXPECT_EQ(read_bytes(dir / "config/zoomify.json"), "player's own");
    EXPECT_EQ(read_bytes(dir / "journeymap/config/6.0/journeymap.core.config"), "core");
    EXPECT_EQ(read_bytes(dir / "config/sub/deep.toml"), "deep");
    EXPECT_EQ(read_bytes(dir / "shaderpacks/Pack 1.zip.txt"), "shadows=true\r\n");
    EXPECT_FALSE(path_exists(dir.path().parent_path() / "outside.json"));
    EXPECT_FALSE(path_exists(dir / "config/zoomify.json.setup-tmp"));

    // A second run finds everything in place, even after the player changed it.
    write_bytes(dir / "shaderpacks/Pack 1.zip.txt", "shadows=false");
    EXPECT_TRUE(mc::write_shader_settings(dir.path(), owner, "Pack 1.zip").empty());
    EXPECT_EQ(read_bytes(dir / "shaderpacks/Pack 1.zip.txt"), "shadows=false");
}

TEST(WriteShaderSettings, ShaderOptionsNeedAShaderTextAndAPackName)
{
    struct Case {
        char const* what;
        std::optional<std::string> shader;
        std::optional<std::string_view> pack;
    };
    // A missing text or an unusable name is no failure, so the returned list stays empty.
    // shaderpacks must not even be created, and s.zip.txt in the game folder is where ../s.zip
    // would have landed.
    for (auto const& c : std::vector<Case> {
             { "no shader text", std::nullopt, "s.zip" },
             { "no shader pack", "a=1", std::nullopt },
             { "a name that climbs out", "a=1", "../s.zip" },
             { "a name with a separator", "a=1", "x/s.zip" },
         }) {
        TempDir dir;
        OwnerSettings owner;
        owner.shader = c.shader;
        EXPECT_TRUE(mc::write_shader_settings(dir.path(), owner, c.pack).empty()) << c.what;
        EXPECT_FALSE(path_exists(dir / "shaderpacks")) << c.what;
        EXPECT_FALSE(path_exists(dir / "s.zip.txt")) << c.what;
    }
}

TEST(WriteShaderSettings, FailuresAreListedWithTheSystemsTextAndTheRestIsWritten)
{
    TempDir dir;
    // Sets up three failures: journeymap and shaderpacks are files where folders are needed, and
    // zoomify.json is a folder where the file belongs. That folder counts as a failure, not as a
    // file the player already has.
    write_bytes(dir / "journeymap", "a file where a folder must be");
    std::filesystem::create_directories(dir / "config/zoomify.json");
    OwnerSettings owner;
    owner.files = {
        { "journeymap/config/6.0/journeymap.core.config", "core" },
        { "config/zoomify.json", "zoom" },
        { "config/ukulib.toml", "ukulib" },
    };
    owner.shader = "a=1";
    write_bytes(dir / "shaderpacks", "not a folder either");

    auto unwritten = mc::write_shader_settings(dir.path(), owner, "s.zip");
    ASSERT_EQ(unwritten.size(), 3u);
    EXPECT_EQ(unwritten[0].path, "journeymap/config/6.0/journeymap.core.config");
    EXPECT_EQ(unwritten[1].path, "config/zoomify.json");
    EXPECT_EQ(unwritten[2].path, "shaderpacks/s.zip.txt");
    // The text is the system's own, the same the file layer gives for the same place.
    EXPECT_EQ(unwritten[0].error, os::create_folders(dir / "journeymap/config/6.0").error().text);
    EXPECT_EQ(unwritten[2].error, os::create_folders(dir / "shaderpacks").error().text);
    EXPECT_FALSE(unwritten[1].error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config/zoomify.json"));
    EXPECT_FALSE(path_exists(dir / "config/zoomify.json.setup-tmp"));
    EXPECT_EQ(read_bytes(dir / "config/ukulib.toml"), "ukulib");
}

#ifndef _WIN32
// The file-size limit of the process stands in for the disk filling up in the middle of the write: the
// write past it fails (a full disk) or the process ends right there (a crash mid-write). Either way no
// cut-off file may stay, since every later run would take it for the player's own and keep it for good.
TEST(WriteShaderSettings, FullDiskOrCrashMidWriteLeavesNoCutOffFile)
{
    OwnerSettings owner;
    // 64 KiB is far past the 1024 bytes allowed below, so the write breaks off partway.
    owner.files = { { "config/DistantHorizons.toml", std::string(64 * 1024, 'd') } };
    for (bool crash : { false, true }) {
        TempDir dir;
        // The limit and the signal handling would stay with the process, so they are set in a
        // child. The parent can then look at the folder and run again without them.
        auto const end = testing_support::run_in_child([&] {
            // Writing past the limit raises SIGXFSZ. The handler ends the process at once with
            // code 2 and no cleanup, as a crash would; with the signal ignored, the write returns
            // an error the code can handle.
            if (crash)
                signal(SIGXFSZ, [](int) { _exit(2); });
            else
                signal(SIGXFSZ, SIG_IGN);
            rlimit limit { 1024, 1024 };
            setrlimit(RLIMIT_FSIZE, &limit);
            auto unwritten = mc::write_shader_settings(dir.path(), owner, std::nullopt);
            bool listed = unwritten.size() == 1 && unwritten[0].path == "config/DistantHorizons.toml"
                && !unwritten[0].error.empty();
            // 0 means the file was reported with an error text, 1 that it was not; the 2 of the
            // crash stays distinct from both.
            return listed ? 0 : 1;
        });
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.code, crash ? 2 : 0);
        EXPECT_FALSE(path_exists(dir / "config/DistantHorizons.toml")) << "crash " << crash;
        // After a crash nothing can clean up, so the temporary file may still be there; after a
        // plain failure it must be gone.
        if (!crash) {
            EXPECT_FALSE(path_exists(dir / "config/DistantHorizons.toml.setup-tmp"));
        }

        // The next run writes the file whole and clears what the crash left beside it.
        EXPECT_TRUE(mc::write_shader_settings(dir.path(), owner, std::nullopt).empty());
        EXPECT_EQ(read_bytes(dir / "config/DistantHorizons.toml"), owner.files[0].text) << "crash " << crash;
        EXPECT_FALSE(path_exists(dir / "config/DistantHorizons.toml.setup-tmp"));
    }
}
#endif

TEST(CarryShaderOptions, TheNewPackGetsThePlayersOrTheOwnersOptions)
{
    std::string const big(300'000, 'o');
    struct Case {
        char const* what;
        std::optional<std::string> old_file; // a.zip.txt
        std::optional<std::string> new_file; // b.zip.txt before
        std::optional<std::string_view> owner;
        std::optional<std::string> expected; // b.zip.txt after
    };
    // An options file for b.zip wins over both other sources. Next comes the text of a.zip.txt if
    // it is valid text and no longer than 262144 bytes, then the owner's text, then nothing.
    // 300000 bytes is over the limit and is not cut down to fit, while exactly 262144 is still
    // copied.
    std::vector<Case> const cases {
        { "the player's options are copied", "player=1", std::nullopt, "owner=1", "player=1" },
        { "the player's file for the new pack stays", "player=1", "mine=2", "owner=1", "mine=2" },
        { "too big to carry: the owner's text", big, std::nullopt, "owner=1", "owner=1" },
        { "too big and no owner's text: nothing", big, std::nullopt, std::nullopt, std::nullopt },
        { "not text: the owner's text", "bad\xff", std::nullopt, "owner=1", "owner=1" },
        { "no old options: the owner's text", std::nullopt, std::nullopt, "owner=1", "owner=1" },
        { "nothing to carry", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "exactly at the limit", std::string(262'144, 'x'), std::nullopt, "owner=1", std::string(262'144, 'x') },
    };
    for (auto const& c : cases) {
        TempDir dir;
        if (c.old_file)
            write_bytes(dir / "shaderpacks/a.zip.txt", *c.old_file);
        if (c.new_file)
            write_bytes(dir / "shaderpacks/b.zip.txt", *c.new_file);
        mc::carry_shader_options(dir.path(), "a.zip", "b.zip", c.owner);
        if (c.expected) {
            EXPECT_EQ(read_bytes(dir / "shaderpacks/b.zip.txt"), *c.expected) << c.what;
        } else {
            EXPECT_FALSE(path_exists(dir / "shaderpacks/b.zip.txt")) << c.what;
        }
        // The options are copied, not moved: the old pack's file stays as it was, whether or not
        // it could be carried.
        if (c.old_file) {
            EXPECT_EQ(read_bytes(dir / "shaderpacks/a.zip.txt"), *c.old_file) << c.what;
        }
    }
}

TEST(CarryShaderOptions, NothingHappensWithoutTwoDifferentSafeNames)
{
    struct Case {
        std::string_view old_name;
        std::optional<std::string_view> new_name;
    };
    // The owner's text is on offer in all four rows, and still nothing may be written: there is no
    // new pack, it is the same pack, or one of the names climbs out.
    for (auto const& c : std::vector<Case> {
             { "a.zip", std::nullopt },
             { "a.zip", "a.zip" },
             { "a.zip", "../b.zip" },
             { "../a.zip", "b.zip" },
         }) {
        TempDir dir;
        // a.zip.txt in the game folder is what ../a.zip would reach from shaderpacks, so a name
        // used unchecked would find a file to copy.
        write_bytes(dir / "shaderpacks/a.zip.txt", "player=1");
        write_bytes(dir / "a.zip.txt", "outside=1");
        mc::carry_shader_options(dir.path(), c.old_name, c.new_name, "owner=1");
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // The order in which a folder is walked is not fixed. Names are kept without their
        // folders, hence a.zip.txt twice.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> { "a.zip.txt", "a.zip.txt", "shaderpacks" }))
            << c.old_name << " -> " << c.new_name.value_or("(none)");
    }
}

#ifndef _WIN32
TEST(CarryShaderOptions, AnOldOptionFileThatIsALinkIsNotFollowed)
{
    TempDir dir;
    write_bytes(dir / "secret.txt", "not shader options");
    std::filesystem::create_directories(dir / "shaderpacks");
    std::filesystem::create_symlink(dir / "secret.txt", dir / "shaderpacks/a.zip.txt");
    // Followed, the link would copy secret.txt into b.zip.txt. It counts as no old options
    // instead, so the owner's text is used.
    mc::carry_shader_options(dir.path(), "a.zip", "b.zip", "owner=1");
    EXPECT_EQ(read_bytes(dir / "shaderpacks/b.zip.txt"), "owner=1");
}
#endif

TEST(KeyViews, RowsOfTheServersLayout)
{
    OwnerSettings const owner = owner_with_keys();
    // The toolbar key differs from its default but is never shown; the mod key in the game list is unknown.
    EXPECT_EQ(mc::key_layout_changes(owner.keys.game),
        (std::vector<KeyChange> {
            { "Jump", "key.keyboard.z", "key.keyboard.space" },
            { "Hotbar slot 9", "key.keyboard.0", "key.keyboard.9" },
        }));
    // In the mod key table's order; the unbound zoom key gives no row.
    EXPECT_EQ(mc::server_mod_keys(owner.keys.mods),
        (std::vector<ModKeyRow> {
            { "Map", "key.keyboard.j" },
            { "Voice chat menu", "key.keyboard.b" },
            { "Push to talk", "key.keyboard.v" },
        }));
    // The player's current keys: the last line wins, the value is not trimmed, no line keeps the server's.
    EXPECT_EQ(mc::current_mod_keys(owner.keys.mods, player_options),
        (std::vector<ModKeyRow> {
            { "Map", "key.keyboard.j" },
            { "Voice chat menu", " key.keyboard.b" },
            { "Push to talk", "key.keyboard.n" },
        }));
}

TEST(KeyViews, CompareKeyLayout)
{
    OwnerSettings const owner = owner_with_keys();
    TempDir dir;
    // nullopt says that no comparison is possible, which is different from a list without rows.
    // The second text lacks its version line; the third has one but holds \xff, which is not valid
    // UTF-8.
    EXPECT_EQ(mc::compare_key_layout(dir.path(), owner.keys.game), std::nullopt) << "no options.txt";
    write_bytes(dir / "options.txt", "key_key.jump:key.keyboard.z\r\n");
    EXPECT_EQ(mc::compare_key_layout(dir.path(), owner.keys.game), std::nullopt) << "no version line";
    write_bytes(dir / "options.txt", "version:4671\r\nkey_key.jump:key.keyboard.\xff\r\n");
    EXPECT_EQ(mc::compare_key_layout(dir.path(), owner.keys.game), std::nullopt) << "not text";

    write_bytes(dir / "options.txt", player_options);
    // A row holds the label, the server's key and the key in use. Jump is k, from the last of its
    // two lines. Hotbar slot 9 has no line and shows the default 9, where a mod key without a line
    // would show the server's.
    EXPECT_EQ(mc::compare_key_layout(dir.path(), owner.keys.game),
        (std::vector<KeyNow> {
            { "Jump", "key.keyboard.z", "key.keyboard.k" },
            { "Hotbar slot 9", "key.keyboard.0", "key.keyboard.9" },
        }));
}

TEST(TakeKeyLayout, WritesTheServersGameKeysOnce)
{
    OwnerSettings const owner = owner_with_keys();
    TempDir dir;
    write_bytes(dir / "options.txt", player_options);

    auto first = mc::take_key_layout(dir.path(), owner.keys.game);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->changed, std::vector<std::string> { "options.txt" });
    std::string const after = read_bytes(dir / "options.txt");
    // The toolbar key is taken although the status never lists it; mod keys and the mod bind placed in the
    // game list are left to the setup run.
    EXPECT_EQ(after,
        crlf({
            "version:4671",
            "autoJump:false",
            "key_key.attack:key.mouse.left",
            "key_key.jump:key.keyboard.z",
            "key_key.push_to_talk:key.keyboard.n",
            "resourcePacks:[\"vanilla\"]",
            "key_key.voice_chat: key.keyboard.b",
            "key_key.saveToolbarActivator:key.keyboard.unknown",
            "key_key.hotbar.9:key.keyboard.0",
        }));

    auto second = mc::take_key_layout(dir.path(), owner.keys.game);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->changed.empty());
    EXPECT_TRUE(second->left.empty());
    EXPECT_EQ(read_bytes(dir / "options.txt"), after);
    // A row stays when both keys agree, so a layout that is taken shows as equal columns, not as
    // an empty list.
    EXPECT_EQ(mc::compare_key_layout(dir.path(), owner.keys.game),
        (std::vector<KeyNow> {
            { "Jump", "key.keyboard.z", "key.keyboard.z" },
            { "Hotbar slot 9", "key.keyboard.0", "key.keyboard.0" },
        }));
}

TEST(TakeKeyLayout, FilesItCannotUse)
{
    OwnerSettings const owner = owner_with_keys();
    {
        TempDir dir;
        // A missing options.txt is a success with nothing done, and none is created.
        auto outcome = mc::take_key_layout(dir.path(), owner.keys.game);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->changed.empty() && outcome->left.empty());
        EXPECT_FALSE(path_exists(dir / "options.txt"));
    }
    {
        TempDir dir;
        // A folder in the file's place exists but cannot be read, so this is an error and not the
        // empty outcome above.
        std::filesystem::create_directories(dir / "options.txt");
        auto outcome = mc::take_key_layout(dir.path(), owner.keys.game);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, mc::OptionsError::Kind::Unreadable);
        EXPECT_EQ(outcome.error().value, "options.txt");
    }
    {
        // Without a version line the game has not saved the file yet; the write says so.
        TempDir dir;
        write_bytes(dir / "options.txt", "key_key.jump:key.keyboard.space\n");
        // This is a success that carries a left entry, so a caller has to look at left as well as
        // at the error.
        auto outcome = mc::take_key_layout(dir.path(), owner.keys.game);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->changed.empty());
        ASSERT_EQ(outcome->left.size(), 1u);
        EXPECT_EQ(outcome->left[0].name, "options.txt");
        EXPECT_EQ(read_bytes(dir / "options.txt"), "key_key.jump:key.keyboard.space\n");
    }
}

TEST(RecordGameKeys, SetsTheChoiceInARecordThatExists)
{
    TempDir dir;
    // Without a record there is nothing to note the choice in, and none is started.
    mc::record_game_keys(dir.path());
    EXPECT_FALSE(path_exists(dir / "setup-state.json"));

    mc::State state;
    state.pack_name = "Pack";
    state.game_keys = false;
    ASSERT_TRUE(mc::write_setup_state(dir.path(), state));
    mc::record_game_keys(dir.path());
    // The choice goes from false to true, and comparing the whole State shows that pack_name is
    // kept.
    state.game_keys = true;
    EXPECT_EQ(mc::read_setup_state(dir.path()), state);
}

TEST(ReaddCarriedPacks, SwitchesPresentCarriedPacksBackOn)
{
    TempDir dir;
    write_bytes(dir / "options.txt", crlf({ "version:4671", "resourcePacks:[\"vanilla\",\"file/Other.zip\"]" }));
    write_bytes(dir / "resourcepacks/Ours.zip", "zip");
    write_bytes(dir / "resourcepacks/Other.zip", "zip");
    write_bytes(dir / "resourcepacks/Downloaded.zip", "zip");
    std::filesystem::create_directories(dir / "resourcepacks/Folder.zip");
    // Only the last file passes every condition. Downloaded.zip is not bundled, Missing.zip is not
    // on disk, Folder.zip is a folder, the shaderpacks entry lies in the wrong folder although its
    // name matches, and Other.zip is already on.
    std::vector<PackFile> const files {
        pack_file("resourcepacks/Downloaded.zip"),
        pack_file("resourcepacks/Missing.zip", "bundled:Missing.zip"),
        pack_file("resourcepacks/Folder.zip", "bundled:Folder.zip"),
        pack_file("shaderpacks/Ours.zip", "bundled:Ours.zip"),
        pack_file("resourcepacks/Other.zip", "bundled:Other.zip"),
        pack_file("resourcepacks/Ours.zip", "bundled:Ours.zip"),
    };

    // The result names just the packs switched on by this call, without the file/ prefix, and the
    // new entry goes to the end of the player's list.
    EXPECT_EQ(mc::readd_carried_packs(files, "resourcepacks", dir.path(), dir.path()),
        std::vector<std::string> { "Ours.zip" });
    EXPECT_EQ(read_bytes(dir / "options.txt"),
        crlf({ "version:4671", "resourcePacks:[\"vanilla\",\"file/Other.zip\",\"file/Ours.zip\"]" }));
    // Ours.zip is in the list by now, so the second call has nothing to add.
    EXPECT_TRUE(mc::readd_carried_packs(files, "resourcepacks", dir.path(), dir.path()).empty());
}
