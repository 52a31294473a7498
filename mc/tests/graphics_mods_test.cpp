/*
 * Checks the edits that put graphics presets into the settings files of Sodium, Iris and Distant
 * Horizons and take them out again. The functions for presets take a file's text and give back the
 * new text, with nullopt standing for a file that does not exist; only the shader pack rename
 * works on a folder. Results are compared byte for byte, so member order, indentation, blank lines
 * and line endings are all part of what is promised. Two rules run through the tests: the player's
 * own settings survive, and a text that already holds the preset comes back unchanged.
 */
#include "mc/graphics_mods.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mc::Preset;
using mc::Shaders;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// What the preset makes of the player's file in the first Sodium test: keys sorted at each level,
// two blanks of indent and one final line break. The notifications, weather_quality and window
// entries are the player's; the others belong to the preset.
std::string const sodium_values_pretty = R"({
  "notifications": {
    "has_seen_donation_prompt": true
  },
  "performance": {
    "animate_only_visible_textures": true,
    "chunk_build_defer_mode": "ALWAYS",
    "chunk_builder_threads": 0,
    "quad_splitting_mode": "SAFE",
    "use_block_face_culling": true,
    "use_entity_culling": true,
    "use_fog_occlusion": true,
    "use_no_error_g_l_context": true
  },
  "quality": {
    "hidden_fluid_culling": true,
    "improved_fluid_shaping": false,
    "pixel_filtering_mode": "NEAREST",
    "use_closest_point_entity_sort": false,
    "weather_quality": "FANCY"
  },
  "window": {
    "fullscreen": false
  }
}
)";

// Checks that a refusal names the file by its path inside the game folder. ASSERT leaves only this
// helper, so the caller's loop goes on to its next text.
void expect_unreadable(std::expected<std::string, mc::OptionsError> const& result, std::string_view what)
{
    ASSERT_FALSE(result) << what;
    EXPECT_EQ(result.error().kind, mc::OptionsError::Kind::Unreadable) << what;
    EXPECT_EQ(result.error().value, "config/sodium-options.json") << what;
}

// Ends each line with a line feed, the last one included.
std::string lines_lf(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

}

TEST(Sodium, PlayersFileGetsThePresetAndKeepsItsOwnSettingsSorted)
{
    // As the mod writes it, with members in its own order and one preset value not set yet.
    std::string const player = "\xEF\xBB\xBF{\"quality\":{\"weather_quality\":\"FANCY\",\"hidden_fluid_culling\":false},"
                               "\"window\":{\"fullscreen\":false},\"performance\":7,"
                               "\"notifications\":{\"has_seen_donation_prompt\":true}}";
    // The byte order mark goes, the number 7 gives way to a whole performance group,
    // hidden_fluid_culling turns from false to true, and the missing quality values are filled in.
    // The player's weather_quality stays, as the preset does not set it.
    auto written = mc::write_sodium_preset(player);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, sodium_values_pretty);
}

// When each preset value is already right the text is not written anew: member order, the missing
// indentation and the trailing line break and blanks all stay. This text has no weather_quality,
// which shows that the preset does not ask for one.
TEST(Sodium, FileHoldingEveryValueComesBackAsItWas)
{
    std::string const compact = "{\"window\":{\"fullscreen\":false},\"performance\":{\"use_no_error_g_l_context\":true,"
                                "\"quad_splitting_mode\":\"SAFE\",\"use_block_face_culling\":true,\"use_fog_occlusion\":"
                                "true,\"use_entity_culling\":true,\"animate_only_visible_textures\":true,"
                                "\"chunk_build_defer_mode\":\"ALWAYS\",\"chunk_builder_threads\":0},\"quality\":{"
                                "\"pixel_filtering_mode\":\"NEAREST\",\"use_closest_point_entity_sort\":false,"
                                "\"improved_fluid_shaping\":false,\"hidden_fluid_culling\":true}}\r\n  ";
    EXPECT_EQ(mc::write_sodium_preset(compact), compact);
    // Leading byte order marks are the one thing dropped even then, and two in a row both go.
    EXPECT_EQ(mc::write_sodium_preset("\xEF\xBB\xBF\xEF\xBB\xBF" + compact), compact);
    EXPECT_EQ(mc::write_sodium_preset(sodium_values_pretty), sodium_values_pretty);
}

TEST(Sodium, NewFileHoldsTheTwoGroups)
{
    auto written = mc::write_sodium_preset(std::nullopt);
    ASSERT_TRUE(written);
    // Only the start and the end are compared. The end also shows that no weather_quality is added
    // to a new file, as it would sort after use_closest_point_entity_sort.
    EXPECT_TRUE(written->starts_with("{\n  \"performance\": {\n    \"animate_only_visible_textures\": true,\n")) << *written;
    EXPECT_TRUE(written->ends_with("    \"use_closest_point_entity_sort\": false\n  }\n}\n")) << *written;
    // Applying the preset to its own output changes nothing, so running the setup twice is
    // harmless.
    EXPECT_EQ(mc::write_sodium_preset(*written), *written);
}

// An empty file is broken, unlike a missing one. The other texts have a root that is no object,
// something after the object, a comment, a trailing comma, a byte that is not UTF-8, a number too
// large for a double and arrays nested 5000 deep.
TEST(Sodium, BrokenFilesAreUnreadable)
{
    for (std::string text : { std::string(), std::string("[]"), std::string("\"text\""), std::string("{} {}"),
             std::string("{\"a\":1} x"), std::string("// mine\n{}"), std::string("{\"a\":1,}"),
             std::string("{\"a\":\"caf\xE9\"}"), std::string("{\"a\":1e999}"),
             "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}" }) {
        // Writing and resetting must refuse the same texts. The label is cut to 30 characters, or
        // the deeply nested text would flood the output.
        expect_unreadable(mc::write_sodium_preset(text), text.substr(0, 30));
        expect_unreadable(mc::reset_sodium_preset(text), text.substr(0, 30));
    }
}

TEST(Sodium, ResetTakesTheWholeGroupsOut)
{
    // Reset drops the performance and quality groups with everything in them, so the player's
    // weather_quality goes too. Earlier values are not brought back.
    auto reset = mc::reset_sodium_preset(sodium_values_pretty);
    ASSERT_TRUE(reset);
    EXPECT_EQ(*reset, "{\n  \"notifications\": {\n    \"has_seen_donation_prompt\": true\n  },\n  \"window\": {\n    "
                      "\"fullscreen\": false\n  }\n}\n");
    // With neither group present only the three bytes of the byte order mark are removed, and the
    // odd spacing stays.
    std::string const without = "\xEF\xBB\xBF{ \"window\" : {\"fullscreen\":true} }";
    EXPECT_EQ(mc::reset_sodium_preset(without), without.substr(3));
    // A group counts as present even when its value is null, and the object left empty is written
    // as "{}" and a line break.
    EXPECT_EQ(mc::reset_sodium_preset("{\"performance\":null}"), "{}\n");
}

// The key ends at the first equals sign, colon or white space, and one separator with the blanks
// around it is skipped. In "a", tab, colon, tab, "=b" the colon is that separator, so the value is
// "=b". A backslash does not protect an equals sign, and a no-break space ends the key like a
// plain blank.
TEST(Iris, PropertiesLines)
{
    struct Case {
        std::string line;
        std::optional<std::pair<std::string, std::string>> property;
    };
    std::vector<Case> const cases {
        { "enableShaders=true", std::pair { "enableShaders", "true" } },
        { "  enableShaders = true  ", std::pair { "enableShaders", "true" } },
        { "shaderPack:Complementary.zip", std::pair { "shaderPack", "Complementary.zip" } },
        { "shaderPack Complementary v5.zip", std::pair { "shaderPack", "Complementary v5.zip" } },
        { "a\t:\t=b", std::pair { "a", "=b" } },
        { "a==b", std::pair { "a", "=b" } },
        { "a\\=b=c", std::pair { "a\\", "b=c" } },
        { "a\xC2\xA0" "b", std::pair { "a", "b" } },
        { "=b", std::pair { "", "b" } },
        { "key", std::pair { "key", "" } },
        { "key=", std::pair { "key", "" } },
        { "", std::nullopt },
        { " \t ", std::nullopt },
        { "#enableShaders=true", std::nullopt },
        { "  !shaderPack=x", std::nullopt },
    };
    for (auto const& c : cases) {
        auto property = mc::parse_properties_line(c.line);
        // Has to stop the test on a mismatch, since the lines below read the expected pair
        // whenever a property was parsed.
        ASSERT_EQ(property.has_value(), c.property.has_value()) << c.line;
        if (property) {
            EXPECT_EQ(property->key, c.property->first) << c.line;
            EXPECT_EQ(property->value, c.property->second) << c.line;
        }
    }
}

// The enableShaders line is rewritten in place or added at the end, a pack the player chose is
// kept, and blank lines at the end are dropped. Where shaderPack stands twice and empty, the first
// line takes the name and the second is removed.
TEST(Iris, PresetSetsShadersAndKeepsThePlayersPack)
{
    std::string const player = "#This file stores configuration options for Iris\r\n"
                               "colorSpace=SRGB\r\n"
                               "enableShaders = true\r\n"
                               "shaderPack=Their Own.zip\r\n"
                               "\r\n";
    // The player's text uses CRLF and so does the result. Only the changed line loses the blanks
    // around its equals sign.
    EXPECT_EQ(mc::write_iris_preset(player, Shaders::Off, "Ours.zip"),
        "#This file stores configuration options for Iris\r\ncolorSpace=SRGB\r\nenableShaders=false\r\n"
        "shaderPack=Their Own.zip\r\n");

    // An empty shaderPack line is the player having chosen none: it takes the pack's shader pack.
    EXPECT_EQ(mc::write_iris_preset("shaderPack=\nmaxShadowRenderDistance=32\nshaderPack=\n\n\n", Shaders::On, "Ours.zip"),
        "shaderPack=Ours.zip\nmaxShadowRenderDistance=32\nenableShaders=true\n");
    // A new file gets CRLF line ends. With no pack to name, as in the next check, it holds the
    // enableShaders line alone.
    EXPECT_EQ(mc::write_iris_preset(std::nullopt, Shaders::On, "Ours (v2).zip"),
        "enableShaders=true\r\nshaderPack=Ours (v2).zip\r\n");
    EXPECT_EQ(mc::write_iris_preset(std::nullopt, Shaders::Off, std::nullopt), "enableShaders=false\r\n");
    // A name that could break the line is never written.
    EXPECT_EQ(mc::write_iris_preset("a=1", Shaders::Off, "x\ny.zip"), "a=1\nenableShaders=false\n");
}

// Both enableShaders lines go, whichever separator they use. A shaderPack line goes only when its
// parsed value is the given name, so "shaderPack = Ours.zip" matches in spite of its blanks.
TEST(Iris, ResetKeepsAnotherPack)
{
    std::string const text = "\xEF\xBB\xBF" "enableShaders=true\r\nshaderPack=Theirs.zip\r\nshaderPack = Ours.zip\r\n"
                             "enableShaders:false\r\ncolorSpace=SRGB";
    EXPECT_EQ(mc::reset_iris_preset(text, "Ours.zip"), "shaderPack=Theirs.zip\r\ncolorSpace=SRGB");
    // Without a name there is nothing to compare with, so both shaderPack lines stay exactly as
    // they were written.
    EXPECT_EQ(mc::reset_iris_preset(text, std::nullopt),
        "shaderPack=Theirs.zip\r\nshaderPack = Ours.zip\r\ncolorSpace=SRGB");
    // A name that could not have been written in the first place is treated like no name.
    EXPECT_EQ(mc::reset_iris_preset(text, "Ours=.zip"), mc::reset_iris_preset(text, std::nullopt));
}

TEST(Iris, RenameFollowsTheShaderPack)
{
    TempDir dir;
    auto const path = dir / "config/iris.properties";
    struct Case {
        std::optional<std::string> new_name;
        std::string after;
    };
    // Mixes CRLF and LF and ends without a line break, to show that each line keeps its own ending
    // and the last one gains none.
    std::string const before = "shaderPack=Old.zip\r\ncolorSpace=SRGB\nshaderPack : Old.zip\r\nshaderPack=Other.zip";
    // Without a new name, or with one that holds a slash, the lines naming the old pack are
    // removed, so the file never points to a pack that is gone. The line for Other.zip stays each
    // time.
    for (auto const& c : std::vector<Case> {
             { "New 2.zip", "shaderPack=New 2.zip\r\ncolorSpace=SRGB\nshaderPack=New 2.zip\r\nshaderPack=Other.zip" },
             { std::nullopt, "colorSpace=SRGB\nshaderPack=Other.zip" },
             { "bad/name.zip", "colorSpace=SRGB\nshaderPack=Other.zip" } }) {
        // Written afresh for each case, because the rename changes the file in place.
        write_bytes(path, before);
        mc::rename_iris_shader_pack(dir.path(), "Old.zip", c.new_name);
        EXPECT_EQ(read_bytes(path), c.after) << c.new_name.value_or("(none)");
    }

    // Takes away a backup the cases above may have left, so that the check below can tell that a
    // file needing no change gets none.
    std::filesystem::remove(dir / "config/iris.properties.setup-backup");
    write_bytes(path, "shaderPack=Other.zip\n");
    mc::rename_iris_shader_pack(dir.path(), "Old.zip", "New.zip");
    EXPECT_EQ(read_bytes(path), "shaderPack=Other.zip\n");
    EXPECT_FALSE(path_exists(dir / "config/iris.properties.setup-backup"));

    TempDir empty;
    // A missing properties file is not an error, and none is created.
    mc::rename_iris_shader_pack(empty.path(), "Old.zip", "New.zip");
    EXPECT_FALSE(path_exists(empty / "config/iris.properties"));
}

// As the mod writes it: tabs, nested tables indented under their parents, comments.
TEST(DistantHorizons, NestedSectionsKeepTheirPlaceAndIndent)
{
    // The enableSsao key under the ssao section is a decoy: the preset sets the key of that name
    // in client.advanced.graphics, where it is still missing. In the same way transparencyMode
    // must not be taken for transparency.
    std::vector<std::string> const file {
        "[client]",
        "\toptionsButton = true",
        "",
        "\t[client.advanced]",
        "",
        "\t\t[client.advanced.graphics]",
        "\t\t\t#How far to draw",
        "\t\t\toverdrawPrevention = 0.4",
        "\t\t\t# trailing comment",
        "",
        "\t\t\t[client.advanced.graphics.quality]",
        "\t\t\t\tlodChunkRenderDistanceRadius = 256",
        "\t\t\t\thorizontalQuality=\"HIGH\"",
        "\t\t\t\ttransparencyMode = 3",
        "\t\t\t\ttransparency\t= \"COMPLETE\"",
        "",
        "\t\t\t[client.advanced.graphics.ssao]",
        "\t\t\t\tenableSsao = true",
    };
    std::string const applied = mc::write_dh_preset(lines_lf(file), Preset::Performance);
    std::vector<std::string> expected = file;
    // The indexes count from 0 in the original lines, so these three changes come before the
    // insertion, which moves the later lines down by one.
    expected[11] = "\t\t\t\tlodChunkRenderDistanceRadius = 64";
    expected[12] = "\t\t\t\thorizontalQuality = \"LOW\"";
    expected[14] = "\t\t\t\ttransparency = \"DISABLED\"";
    // A new key follows the section's last key and takes its indent. Index 8 is the trailing
    // comment, so the line lands between overdrawPrevention and that comment.
    expected.insert(expected.begin() + 8, "\t\t\tenableSsao = false");
    EXPECT_EQ(applied, lines_lf(expected));
    EXPECT_EQ(mc::write_dh_preset(applied, Preset::Performance), applied);

    // Reset removes the preset's four keys instead of restoring them, so the player's radius of
    // 256 does not return. Sections, comments and the ssao section's own key stay.
    EXPECT_EQ(mc::reset_dh_preset(applied), lines_lf({
                                                "[client]",
                                                "\toptionsButton = true",
                                                "",
                                                "\t[client.advanced]",
                                                "",
                                                "\t\t[client.advanced.graphics]",
                                                "\t\t\t#How far to draw",
                                                "\t\t\toverdrawPrevention = 0.4",
                                                "\t\t\t# trailing comment",
                                                "",
                                                "\t\t\t[client.advanced.graphics.quality]",
                                                "\t\t\t\ttransparencyMode = 3",
                                                "",
                                                "\t\t\t[client.advanced.graphics.ssao]",
                                                "\t\t\t\tenableSsao = true",
                                            }));
}

TEST(DistantHorizons, MissingSectionsAreAppended)
{
    // Sections that do not exist are added at the end, with keys one tab in and the CRLF line ends
    // of the text. The existing client section is no substitute for the longer names.
    std::string const applied = mc::write_dh_preset("[client]\r\n\toptionsButton = true\r\n", Preset::Quality);
    EXPECT_EQ(applied, "[client]\r\n\toptionsButton = true\r\n[client.advanced.graphics.quality]\r\n"
                       "\tlodChunkRenderDistanceRadius = 256\r\n\thorizontalQuality = \"MEDIUM\"\r\n"
                       "\ttransparency = \"COMPLETE\"\r\n[client.advanced.graphics]\r\n\tenableSsao = true\r\n");

    // An existing parent takes enableSsao; a section of comments only gets it right below its header.
    std::string const parent = mc::set_toml_value("  [client.advanced.graphics]\n  # nothing yet\n\n[other]\n",
        "client.advanced.graphics", "enableSsao", "true");
    // With no key to copy the indent from, the new line takes the header's two blanks and adds a
    // tab.
    EXPECT_EQ(parent, "  [client.advanced.graphics]\n  \tenableSsao = true\n  # nothing yet\n\n[other]\n");
}

TEST(DistantHorizons, LineEndings)
{
    struct Case {
        std::string text;
        std::string set;    // after setting a.k = 1
        std::string remove; // after removing a.k
    };
    // One CRLF is enough for a changed text to come out with CRLF throughout, as in the third
    // case. A removal that finds no key returns the text untouched, mixed endings included, and a
    // text without a final line break does not gain one.
    std::vector<Case> const cases {
        { "", "[a]\n\tk = 1\n", "" },
        { "[a]\r\nk=0\r\nx=1\r\n", "[a]\r\nk = 1\r\nx=1\r\n", "[a]\r\nx=1\r\n" },
        { "[a]\nk=0\r\nx=1\n", "[a]\r\nk = 1\r\nx=1\r\n", "[a]\r\nx=1\r\n" },
        { "[a]\nx=1", "[a]\nx=1\nk = 1", "[a]\nx=1" },
        { "[b]\r\nk=0\n", "[b]\r\nk=0\r\n[a]\r\n\tk = 1\r\n", "[b]\r\nk=0\n" },
        { "[a]\n\n", "[a]\n\tk = 1\n\n", "[a]\n\n" },
        // A carriage return that ends no line is white space inside the line.
        { "[a]\nk\r=0\n", "[a]\nk = 1\n", "[a]\n" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(mc::set_toml_value(c.text, "a", "k", "1"), c.set) << c.text;
        EXPECT_EQ(mc::remove_toml_key(c.text, "a", "k"), c.remove) << c.text;
    }
}

// The whole key has to match: longer keys with the same beginning and a commented-out line do not
// count. The new line goes below the last real key and above the comment.
TEST(DistantHorizons, OnlyTheKeyItselfMatches)
{
    std::string const text = "[q]\n\ttransparencyMode = 1\n\ttransparency2=2\n\t# transparency = 3\n";
    EXPECT_EQ(mc::set_toml_value(text, "q", "transparency", "\"X\""),
        "[q]\n\ttransparencyMode = 1\n\ttransparency2=2\n\ttransparency = \"X\"\n\t# transparency = 3\n");
    EXPECT_EQ(mc::remove_toml_key(text, "q", "transparency"), text);
    // A line outside the section is not the section's, even when it looks the same.
    EXPECT_EQ(mc::remove_toml_key("k = 0\n[a]\nk = 1\n[b]\nk = 2\n", "a", "k"), "k = 0\n[a]\n[b]\nk = 2\n");
}

TEST(DistantHorizons, FindSection)
{
    // Line numbers count from 0 and end is one past the section's last line. Section a runs from 1
    // to 3, because the header of a.b closes it although the name is nested; the second "[a]" is
    // not merged in.
    std::vector<std::string> const lines { "x = 1", " [a] ", "k = 1", "  [a.b]", "[a]", "[c" };
    auto a = mc::find_toml_section(lines, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->header, 1u);
    EXPECT_EQ(a->end, 3u);
    auto ab = mc::find_toml_section(lines, "a.b");
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->header, 3u);
    EXPECT_EQ(ab->end, 4u);
    // "[c" has no closing bracket and so is no header, and "b" does not match the last part of
    // "a.b".
    EXPECT_FALSE(mc::find_toml_section(lines, "c"));
    EXPECT_FALSE(mc::find_toml_section(lines, "b"));
}
