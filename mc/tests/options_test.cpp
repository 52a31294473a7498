/*
 * Pins down how the text of options.txt is read, changed and reset, mostly by comparing whole
 * texts byte for byte. A preset or a list of key and value pairs goes in and the new text comes
 * out; later tests run such edits on a file in a TempDir. The version line steers much of this:
 * whether graphicsMode is written, whether old key binds are refused and whether pairs can be
 * written at all. Writes replace the first line of a key where it stands, drop its repeats and
 * append missing keys, so a second run changes nothing.
 */
#include "mc/options.hpp"

#include "mc/setup_state.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mc::OptionPair;
using mc::Preset;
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

std::string lf(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

// What the Recommended preset adds to the golden file, in the preset's own order. A new file has
// 24 lines; version, renderDistance, ao, gamma and maxFps already stand in the golden file and
// keep their places, which leaves these 19.
std::vector<std::string> const recommended_appended {
    "simulationDistance:12",
    "enableVsync:false",
    "graphicsPreset:\"custom\"",
    "particles:1",
    "renderClouds:\"false\"",
    "cloudRange:64",
    "entityShadows:true",
    "entityDistanceScaling:1.0",
    "biomeBlendRadius:2",
    "mipmapLevels:4",
    "textureFiltering:0",
    "maxAnisotropyBit:2",
    "cutoutLeaves:true",
    "improvedTransparency:false",
    "weatherRadius:10",
    "vignette:false",
    "chunkSectionFadeInTime:0.0",
    "inactivityFpsLimit:\"afk\"",
    "prioritizeChunkUpdates:0",
};

// A refused text is reported here and comes back empty, so the caller's own checks still run. The
// data_version passed in counts only when the text has no usable version line; otherwise the
// file's own number decides.
std::string written(std::optional<std::string_view> current, Preset preset, std::int32_t data_version = 4671,
    std::uint32_t frame_cap = 144)
{
    auto text = mc::write_options_preset(current, preset, data_version, frame_cap);
    EXPECT_TRUE(text) << (current ? *current : "(none)");
    return text.value_or("");
}

}

// A file as the game and a player leave it: a byte order mark from an editor, "\r\n" with one "\n" line,
// lines of other mods, a duplicated key, inner and trailing blank lines.
TEST(OptionsPreset, GoldenFileGetsExactlyThePresetsLines)
{
    std::string const player = "\xEF\xBB\xBF"
                               "version:4671\r\n"
                               "autoJump:false\n"
                               "renderDistance:16\r\n"
                               "graphicsMode:1\r\n"
                               "key_key.attack:key.mouse.left\r\n"
                               "resourcePacks:[\"vanilla\",\"file/Faithful 32x.zip\"]\r\n"
                               "maxFps:120\r\n"
                               "sodium:extra value:with colon\r\n"
                               "renderDistance:6\r\n"
                               "soundCategory_master:0.5\r\n"
                               "\r\n"
                               "lastServer:play.example.org:25565\r\n"
                               "gamma:0.5\r\n"
                               "ao:false\r\n"
                               "\r\n"
                               "\r\n";
    // The byte order mark goes, renderDistance gets 12 at its first line while the later 6 is
    // dropped, and the blank lines at the end make way for the added ones. The inner blank line
    // and the lone "\n" ending stay. graphicsMode is not touched because 4671 is above 4650, the
    // last version for which a preset writes it.
    std::string const applied = "version:4671\r\n"
                                "autoJump:false\n"
                                "renderDistance:12\r\n"
                                "graphicsMode:1\r\n"
                                "key_key.attack:key.mouse.left\r\n"
                                "resourcePacks:[\"vanilla\",\"file/Faithful 32x.zip\"]\r\n"
                                "maxFps:144\r\n"
                                "sodium:extra value:with colon\r\n"
                                "soundCategory_master:0.5\r\n"
                                "\r\n"
                                "lastServer:play.example.org:25565\r\n"
                                "gamma:1.0\r\n"
                                "ao:true\r\n"
        + crlf(recommended_appended);
    EXPECT_EQ(written(player, Preset::Recommended), applied);
    // A preset written over its own result must give the same bytes, or each run would add lines
    // again.
    EXPECT_EQ(written(applied, Preset::Recommended), applied);

    // The reset takes the preset's lines out and does not restore older values: the player's
    // renderDistance:16 is gone by now. graphicsPreset stays, set to "fancy", and ends up last
    // because the lines that followed it were all removed.
    std::string const reset = "version:4671\r\n"
                              "autoJump:false\n"
                              "graphicsMode:1\r\n"
                              "key_key.attack:key.mouse.left\r\n"
                              "resourcePacks:[\"vanilla\",\"file/Faithful 32x.zip\"]\r\n"
                              "sodium:extra value:with colon\r\n"
                              "soundCategory_master:0.5\r\n"
                              "\r\n"
                              "lastServer:play.example.org:25565\r\n"
                              "graphicsPreset:\"fancy\"\r\n";
    EXPECT_EQ(mc::reset_options_preset(applied), reset);
    EXPECT_EQ(mc::reset_options_preset(reset), reset);
}

TEST(OptionsPreset, NewFileIsVersionPresetAndFrameCapInCrLf)
{
    std::vector<std::string> const lines { "version:4671", "renderDistance:12", "simulationDistance:12",
        "enableVsync:false", "graphicsPreset:\"custom\"", "ao:true", "particles:1", "renderClouds:\"false\"",
        "cloudRange:64", "entityShadows:true", "entityDistanceScaling:1.0", "biomeBlendRadius:2", "mipmapLevels:4",
        "textureFiltering:0", "maxAnisotropyBit:2", "cutoutLeaves:true", "improvedTransparency:false",
        "weatherRadius:10", "vignette:false", "chunkSectionFadeInTime:0.0", "gamma:1.0", "inactivityFpsLimit:\"afk\"",
        "prioritizeChunkUpdates:0", "maxFps:144" };
    EXPECT_EQ(written(std::nullopt, Preset::Recommended), crlf(lines));
}

TEST(OptionsPreset, PerformanceAndQualityColumns)
{
    // The text uses "\n", and the appended lines must follow that ending. Having it in the
    // searched text also pins the value: "mipmapLevels:2" alone would match mipmapLevels:20 as
    // well.
    std::string perf = written("version:4671\n", Preset::Performance, 4671, 144);
    for (char const* line : { "renderDistance:8\n", "simulationDistance:6\n", "cloudRange:32\n", "entityShadows:false\n",
             "entityDistanceScaling:0.75\n", "biomeBlendRadius:1\n", "mipmapLevels:2\n", "cutoutLeaves:false\n",
             "weatherRadius:5\n", "maxFps:60\n" })
        EXPECT_NE(perf.find(line), std::string::npos) << line;
    std::string quality = written("version:4671\n", Preset::Quality, 4671, 144);
    EXPECT_NE(quality.find("\nrenderDistance:12\n"), std::string::npos);
    EXPECT_NE(quality.find("\nmaxFps:144\n"), std::string::npos);
}

TEST(OptionsPreset, FrameCapIsLimitedByPreset)
{
    struct Case {
        Preset preset;
        std::uint32_t cap;
        char const* line;
    };
    // The cap is held between 10 and 260, and Performance stops at 60: 144 becomes 60, 300 becomes
    // 260, 5 and 0 become 10. The largest unsigned value must also end at 260; turned into a
    // signed number first, it would be -1 and come out as 10.
    for (auto const& c : std::vector<Case> { { Preset::Performance, 144, "maxFps:60" }, { Preset::Quality, 144, "maxFps:144" },
             { Preset::Recommended, 300, "maxFps:260" }, { Preset::Performance, 5, "maxFps:10" },
             { Preset::Quality, 0, "maxFps:10" }, { Preset::Recommended, 4'294'967'295u, "maxFps:260" } }) {
        EXPECT_EQ(mc::option_value(written("version:4671\n", c.preset, 4671, c.cap), "maxFps"),
            std::string(c.line).substr(7))
            << c.line;
    }
}

TEST(OptionsPreset, GraphicsModeOnlyForOldDataVersions)
{
    struct Case {
        char const* version;
        Preset preset;
        std::optional<std::string> mode;
    };
    // The limit is 4650 inclusive: Performance writes 0 and the other two presets write 1, while
    // 4651 gets no line. The number comes from the file, although written() passes 4671 here. A
    // negative version counts as old.
    for (auto const& c : std::vector<Case> { { "4649", Preset::Performance, "0" }, { "4650", Preset::Quality, "1" },
             { "4650", Preset::Recommended, "1" }, { "4651", Preset::Performance, std::nullopt },
             { "-3", Preset::Performance, "0" } }) {
        std::string text = written(lf({ std::string("version:") + c.version }), c.preset);
        EXPECT_EQ(mc::option_value(text, "graphicsMode"), c.mode) << c.version;
        EXPECT_TRUE(text.starts_with(std::string("version:") + c.version + "\n")) << text;
    }
}

TEST(OptionsPreset, DataVersionLine)
{
    struct Case {
        std::string text;
        std::optional<std::int32_t> version;
    };
    // The number may carry a sign and leading zeros, and one below zero is read as 0. It has to
    // fit 32 bits before that: -2147483648 gives 0, but -2147483649 gives none. Spaces, other
    // characters and a differently cased key make the line unusable.
    std::vector<Case> const cases {
        { "version:4671", 4671 },
        { "version:+4671", 4671 },
        { "version:0004650", 4650 },
        { "version:-5", 0 },
        { "version:-2147483648", 0 },
        { "version:2147483647", 2147483647 },
        { "version:2147483648", std::nullopt },
        { "version:-2147483649", std::nullopt },
        { "version:99999999999999999999999", std::nullopt },
        { "version:", std::nullopt },
        { "version:+", std::nullopt },
        { "version: 4671", std::nullopt },
        { "version:4671 ", std::nullopt },
        { "version:1e3", std::nullopt },
        { "version 4671", std::nullopt },
        { "Version:4671", std::nullopt },
        { "version:100\nversion:200", 200 },
        // The last version line decides, even when an earlier one would do.
        { "version:100\nversion:x", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::options_data_version(mc::split_settings_lines(c.text)), c.version) << c.text;
}

TEST(OptionsPreset, FileWithoutVersionLine)
{
    // Modern key binds: a first version line is added, carrying the game's data version.
    std::string text = written(lf({ "key_key.attack:key.mouse.left", "fov:0.5" }), Preset::Recommended, 4671);
    EXPECT_TRUE(text.starts_with("version:4671\nkey_key.attack:key.mouse.left\nfov:0.5\nrenderDistance:12\n")) << text;
    EXPECT_EQ(mc::option_value(text, "graphicsMode"), std::nullopt);

    // The game's data version comes from a lookup: 1.21.11 is known, 1.20.1 is not and gets 5023.
    // The plain 100 is raised to 4651, the lowest number for which no graphicsMode is written.
    EXPECT_TRUE(written("fov:0.5\n", Preset::Recommended, mc::data_version_of_game("1.21.11")).starts_with("version:4671\n"));
    EXPECT_TRUE(written("fov:0.5\n", Preset::Recommended, mc::data_version_of_game("1.20.1")).starts_with("version:5023\n"));
    EXPECT_TRUE(written("fov:0.5\n", Preset::Recommended, 100).starts_with("version:4651\n"));

    // An unusable last version line counts as none: every version line goes, a new first line comes.
    std::string replaced = written(lf({ "version:12", "fov:0.5", "version:abc" }), Preset::Performance, 4786);
    EXPECT_TRUE(replaced.starts_with("version:4786\nfov:0.5\nrenderDistance:8\n")) << replaced;
    EXPECT_EQ(replaced.find("version:12"), std::string::npos);
    EXPECT_EQ(replaced.find("version:abc"), std::string::npos);
}

TEST(OptionsPreset, KeyBindsOfVeryOldGamesAreTooOld)
{
    // Without a version line, a bind needs its key name right after the colon. -100 and 57 are
    // numbers, "key_" and "key_key.attack" have no value, and the space before key.mouse.right is
    // enough for a refusal.
    for (std::string text : { "key_key.attack:-100\n", "fov:1\nkey_key.jump:57\n", "key_\n", "key_key.attack\n",
             "key_key.use: key.mouse.right\n" }) {
        auto result = mc::write_options_preset(text, Preset::Recommended, 4671, 60);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().kind, mc::OptionsError::Kind::TooOld);
    }
    // With a version line the game has converted them already; "key" alone is no key bind.
    EXPECT_TRUE(mc::write_options_preset("version:1343\nkey_key.attack:-100\n", Preset::Recommended, 4671, 60));
    EXPECT_TRUE(mc::write_options_preset("key\nkeyboard:1\n", Preset::Recommended, 4671, 60));
}

TEST(OptionsPreset, ResetOfAnOldFileTakesTheGraphicsLinesOut)
{
    // At 4650 the reset removes graphicsMode and both graphicsPreset lines, where a newer file
    // keeps one graphicsPreset. renderDistance and maxFps go as well, which leaves the version and
    // fov.
    std::string const text = lf({ "version:4650", "graphicsMode:1", "graphicsPreset:\"custom\"", "fov:0.5",
        "renderDistance:12", "maxFps:60", "graphicsPreset:\"fast\"" });
    EXPECT_EQ(mc::reset_options_preset(text), lf({ "version:4650", "fov:0.5" }));
    // In a current file graphicsMode belongs to someone else and stays; the first graphicsPreset is kept.
    EXPECT_EQ(mc::reset_options_preset(lf({ "version:4651", "graphicsMode:1", "maxFps:60", "graphicsPreset:\"fast\"",
                  "graphicsPreset:\"custom\"" })),
        lf({ "version:4651", "graphicsMode:1", "graphicsPreset:\"fancy\"" }));
    // No graphicsPreset line is added; blank lines and lines without a key stay byte for byte.
    EXPECT_EQ(mc::reset_options_preset("a:1\r\n\r\nno key here\nmaxFps:30\r\n\r\n"), "a:1\r\n\r\nno key here\n\r\n");
}

TEST(OptionsPairs, PairsNeedAVersionLine)
{
    std::vector<OptionPair> pairs { { "key_key.jump", "key.keyboard.space" }, { "guiScale", "3" } };
    // The whole text is refused, guiScale included, so the caller can tell this from a text that
    // needed no change.
    EXPECT_EQ(mc::set_option_pairs("fov:1\n", pairs), std::nullopt);
    // guiScale keeps its place and key_key.jump is appended, so the order of the pairs matters
    // only for new lines. The blank line at the end is dropped first, and the added line takes
    // over "\r\n".
    EXPECT_EQ(mc::set_option_pairs("version:4671\r\nguiScale:0\r\nfov:1\r\n\r\n", pairs),
        "version:4671\r\nguiScale:3\r\nfov:1\r\nkey_key.jump:key.keyboard.space\r\n");
}

TEST(OptionsPairs, GuiScale)
{
    struct Case {
        std::optional<std::string> text;
        bool pair;
    };
    // The pair is offered when nothing is set or the last guiScale line holds exactly 0 after
    // trimming. 00 is not taken as 0, and of two lines the later decides: 0 then 4 gives nothing,
    // 4 then 0 gives the pair.
    for (auto const& c : std::vector<Case> { { std::nullopt, true }, { "guiScale:0\n", true }, { "guiScale: 0 \n", true },
             { "fov:1\n", true }, { "guiScale:2\n", false }, { "guiScale:00\n", false }, { "guiScale:0\nguiScale:4\n", false },
             { "guiScale:4\nguiScale:0\n", true } }) {
        auto pair = mc::gui_scale_pair(c.text);
        EXPECT_EQ(pair.has_value(), c.pair) << c.text.value_or("(none)");
        if (pair) {
            // The extra parentheses keep the comma in the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(*pair, (OptionPair { "guiScale", "3" }));
        }
    }
}

TEST(OptionsPairs, WriteOptionPairsOnDisk)
{
    TempDir dir;
    std::vector<OptionPair> const pairs { { "key_key.jump", "key.keyboard.space" } };

    // A missing options.txt is not created, and it is not listed as left either.
    auto absent = mc::write_option_pairs(dir.path(), pairs);
    EXPECT_TRUE(absent.changed.empty() && absent.left.empty());
    EXPECT_FALSE(path_exists(dir / "options.txt"));

    write_bytes(dir / "options.txt", "fov:1\n");
    auto no_version = mc::write_option_pairs(dir.path(), pairs);
    EXPECT_TRUE(no_version.changed.empty());
    ASSERT_EQ(no_version.left.size(), 1u);
    EXPECT_EQ(no_version.left[0].name, "options.txt");
    EXPECT_EQ(no_version.left[0].reason,
        "it has no version line yet, so the key binds were not written. Start the game once, close it, then try again");
    // With no pairs there is nothing to write, so the missing version line is not reported.
    EXPECT_TRUE(mc::write_option_pairs(dir.path(), {}).left.empty());
    EXPECT_EQ(read_bytes(dir / "options.txt"), "fov:1\n");

    write_bytes(dir / "options.txt", "version:4671\nfov:1\n");
    auto done = mc::write_option_pairs(dir.path(), pairs);
    EXPECT_EQ(done.changed, std::vector<std::string> { "options.txt" });
    EXPECT_EQ(read_bytes(dir / "options.txt"), "version:4671\nfov:1\nkey_key.jump:key.keyboard.space\n");
    // The pair is in the file by now, so the repeat must not report a change.
    EXPECT_TRUE(mc::write_option_pairs(dir.path(), pairs).changed.empty());
}

TEST(OptionsPairs, PresetNames)
{
    for (Preset p : { Preset::Performance, Preset::Recommended, Preset::Quality })
        EXPECT_EQ(mc::preset_from_name(mc::preset_name(p)), p);
    EXPECT_EQ(mc::preset_name(Preset::Quality), "quality");
    EXPECT_EQ(mc::preset_from_name("Quality"), std::nullopt);
    EXPECT_EQ(mc::preset_from_name(""), std::nullopt);
}

TEST(OptionsPairs, DataVersionsOfKnownGames)
{
    // Games that are not known get 5023, the number of 26.3. The name has to match in full: 1.21.1
    // must not be taken for 1.21.11, and the space in "26.1 " is enough to miss.
    std::vector<std::pair<std::string, std::int32_t>> const cases { { "26.3", 5023 }, { "26.2", 4903 }, { "26.1.2", 4790 },
        { "26.1", 4786 }, { "1.21.11", 4671 }, { "1.21.1", 5023 }, { "26.1 ", 5023 }, { "", 5023 } };
    for (auto const& [game, version] : cases)
        EXPECT_EQ(mc::data_version_of_game(game), version) << game;
}

TEST(PackList, ParseAcceptsOnlyAnArrayOfStrings)
{
    struct Case {
        std::string value;
        std::optional<std::vector<std::string>> packs;
    };
    std::vector<Case> const cases {
        { "[]", std::vector<std::string> {} },
        { " \t[\"vanilla\" , \"file/a b.zip\"]\r\n", std::vector<std::string> { "vanilla", "file/a b.zip" } },
        { "[\"caf\\u00e9\",\"\\\"q\\\"\"]", std::vector<std::string> { "caf\xC3\xA9", "\"q\"" } },
        { "", std::nullopt },
        { "[", std::nullopt },
        { "[\"a\",1]", std::nullopt },
        { "[[\"a\"]]", std::nullopt },
        { "{}", std::nullopt },
        { "\"vanilla\"", std::nullopt },
        { "[] []", std::nullopt },
        { "[]x", std::nullopt },
        { "\xEF\xBB\xBF[]", std::nullopt },
        { "/*c*/[]", std::nullopt },
        { std::string(100000, '[') + std::string(100000, ']'), std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::parse_pack_list(c.value), c.packs) << c.value.substr(0, 40);
}

TEST(PackList, FormatIsCompactJson)
{
    // The control characters must come out escaped, since a raw line break would cut the list in
    // two in options.txt. The accented letter stays as its two UTF-8 bytes.
    std::vector<std::string> const packs { "vanilla", "file/My Pack.zip", "a\"b\\c\x01\n", "caf\xC3\xA9" };
    std::string const text = mc::format_pack_list(packs);
    EXPECT_EQ(text, "[\"vanilla\",\"file/My Pack.zip\",\"a\\\"b\\\\c\\u0001\\n\",\"caf\xC3\xA9\"]");
    EXPECT_EQ(mc::parse_pack_list(text), packs);
    EXPECT_EQ(mc::format_pack_list({}), "[]");
}

TEST(PackList, AddResourcePack)
{
    TempDir dir;
    auto const options = dir / "options.txt";
    EXPECT_FALSE(mc::add_resource_pack(dir.path(), "My Pack.zip"));
    EXPECT_FALSE(path_exists(options));

    write_bytes(options, "version:4671\r\nresourcePacks:[\"vanilla\"]\r\nfov:1");
    // The entry gets the prefix file/ and goes last. The rest stays byte for byte, including fov:1
    // without a line ending.
    EXPECT_TRUE(mc::add_resource_pack(dir.path(), "My Pack.zip"));
    EXPECT_EQ(read_bytes(options), "version:4671\r\nresourcePacks:[\"vanilla\",\"file/My Pack.zip\"]\r\nfov:1");
    // false covers both a pack already in the list and a name that cannot be used; the list read
    // back below shows that neither added an entry.
    EXPECT_FALSE(mc::add_resource_pack(dir.path(), "My Pack.zip"));
    EXPECT_FALSE(mc::add_resource_pack(dir.path(), "bad=name.zip"));
    EXPECT_FALSE(mc::add_resource_pack(dir.path(), "../x.zip"));
    EXPECT_EQ(mc::options_file_packs(dir.path()), std::vector<std::string> { "My Pack.zip" });

    // No list line, a list that cannot be parsed and a key without a colon: the pack is not added,
    // and the file is not given a made-up list.
    for (std::string text : { "version:4671\nfov:1\n", "version:4671\nresourcePacks:[1]\n", "resourcePacks\n" }) {
        write_bytes(options, text);
        EXPECT_FALSE(mc::add_resource_pack(dir.path(), "My Pack.zip")) << text;
        EXPECT_EQ(read_bytes(options), text);
        EXPECT_TRUE(mc::options_file_packs(dir.path()).empty());
    }
}

TEST(PackList, ReplaceResourcePack)
{
    TempDir dir;
    auto const options = dir / "options.txt";
    struct Case {
        std::string list;
        std::optional<std::string> new_name;
        std::string after;
    };
    // The new pack takes the old one's place. The first row turns a, vanilla, b into b, vanilla, b
    // and the later b is dropped; the third ends with one d for two a entries. Without a new name
    // the old entry just goes.
    std::vector<Case> const cases {
        { "[\"file/a.zip\",\"vanilla\",\"file/b.zip\"]", "b.zip", "[\"file/b.zip\",\"vanilla\"]" },
        { "[\"vanilla\",\"file/a.zip\",\"file/c.zip\"]", std::nullopt, "[\"vanilla\",\"file/c.zip\"]" },
        { "[\"file/a.zip\",\"file/a.zip\"]", "d.zip", "[\"file/d.zip\"]" },
        // A new name that could break the line counts as none.
        { "[\"file/a.zip\",\"vanilla\"]", "x=y.zip", "[\"vanilla\"]" },
    };
    for (auto const& c : cases) {
        // The second resourcePacks line is a repeat: the list comes from the first line, and the
        // repeat is gone after the write.
        write_bytes(options, "version:4671\nresourcePacks:" + c.list + "\nresourcePacks:[]\nfov:1\n");
        mc::replace_resource_pack(dir.path(), "a.zip", c.new_name);
        EXPECT_EQ(read_bytes(options), "version:4671\nresourcePacks:" + c.after + "\nfov:1\n") << c.list;
    }

    std::string const without = "version:4671\nresourcePacks:[\"file/b.zip\"]\n";
    write_bytes(options, without);
    // The writes above may have left a backup. Clearing it lets the last check show that a list
    // without a.zip causes none to be made.
    std::filesystem::remove(dir / "options.txt.setup-backup");
    mc::replace_resource_pack(dir.path(), "a.zip", "c.zip");
    EXPECT_EQ(read_bytes(options), without);
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-backup"));
}

TEST(RecordPreset, StoresTheNameOrNullInARecordThatExists)
{
    TempDir dir;
    auto const file = dir / "setup-state.json";
    mc::record_preset(dir.path(), Preset::Quality);
    EXPECT_FALSE(path_exists(file));

    mc::State state;
    state.pack_name = "Community pack";
    state.set_up_once = true;
    state.preset = "performance";
    write_bytes(file, mc::format_setup_state(state));

    // The whole State is compared afterwards, so the other fields must survive the change of the
    // preset.
    mc::record_preset(dir.path(), Preset::Quality);
    state.preset = "quality";
    EXPECT_EQ(mc::read_setup_state(dir.path()), state);

    // No preset is stored as null with the key kept, not by leaving the key out.
    mc::record_preset(dir.path(), std::nullopt);
    state.preset.reset();
    EXPECT_EQ(mc::read_setup_state(dir.path()), state);
    EXPECT_NE(read_bytes(file).find("\"preset\": null"), std::string::npos) << read_bytes(file);

    // A record that cannot be read is not replaced by one made up.
    write_bytes(file, "{\"packName\": 1}");
    // The text is valid JSON, so being parsed is not enough for a rewrite.
    mc::record_preset(dir.path(), Preset::Recommended);
    EXPECT_EQ(read_bytes(file), "{\"packName\": 1}");
}
