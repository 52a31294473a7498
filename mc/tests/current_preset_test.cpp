/*
 * Writes settings files into a temporary folder and checks which preset they are recognised as, or
 * that none is. The texts are derived from mc::preset_rows(), so the cases follow the preset table
 * instead of repeating it. A table of cases covers options.txt together with the shader and
 * Distant Horizons files, and two further tests cover unreadable input and the round trip from
 * apply_preset back to classify_current_preset.
 */
#include "mc/presets.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using mc::Preset;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// An options.txt holding a preset's lines, with some lines changed or left out (an empty value drops
// the line), the way the game writes it: a version line first, other settings around the preset's.
std::string options_of(Preset preset, std::map<std::string, std::string> const& changed = {},
    std::string version = "4671")
{
    // Cases pass 4650 for an old file and keep the default for a current one. The number decides
    // which settings are judged.
    std::string text = "version:" + version + "\nfov:0.25\n";
    for (auto const& row : mc::preset_rows()) {
        // The enum value picks the column, so the order of Preset has to match the order of the
        // values in each row.
        std::string value(row.values[static_cast<std::size_t>(preset)]);
        if (auto found = changed.find(std::string(row.key)); found != changed.end())
            value = found->second;
        // Dropping the whole line differs from writing an empty value: it tests a setting the file
        // does not mention, as with gamma in "a line missing".
        if (!value.empty())
            text += std::string(row.key) + ":" + value + "\n";
    }
    // The loop above only visits preset rows, so a changed key without a row would vanish
    // silently. This adds graphicsMode, which old files need: there 0 goes with Performance and 1
    // with Recommended, and cutoutLeaves is not judged.
    for (auto const& [key, value] : changed)
        if (key == "graphicsMode")
            text += key + ":" + value + "\n";
    return text + "lang:en_us\n";
}

// An empty options string or an unset iris or distant_horizons means that file is not written. An
// unset expected value means the settings match no preset.
struct Case {
    char const* name;
    std::string options;
    std::optional<std::string> iris;
    std::optional<std::string> distant_horizons;
    std::optional<Preset> expected;
};

// Puts the line into the quality section and adds a radius of 999 in a later section. That second
// radius must never be read, or every case with this file would fail.
std::string dh_quality(std::string const& line)
{
    return "[client.advanced.graphics]\n\tenableSsao = false\n\n\t[client.advanced.graphics.quality]\n"
           "\t\thorizontalQuality = \"HIGH\"\n\t\t"
        + line + "\n\n[client.advanced.lodBuilding]\n\tlodChunkRenderDistanceRadius = 999\n";
}

TEST(CurrentPreset, ReadsThePresetTheSettingsFilesHold)
{
    // Blanks around the equals sign are allowed here, but the value must be exactly "true": TRUE
    // counts as off, and so does a commented line.
    std::string const shaders = "# from the shader mod\ncolorSpace=SRGB\nenableShaders = true\n";
    // Shaders are what separates Quality from Recommended: Recommended's values with shaders on
    // read as Quality, and Quality's values without them as Recommended. Performance with shaders
    // matches nothing. Numbers compare by value, so 12.0 equals 12, and when a key appears twice
    // the later line wins. The Distant Horizons radius must be 64, 128 or 256 for the three
    // presets in rising order, but a missing or non-numeric one does not count against the preset.
    // The radius past 32 bits is 2^32 + 128 and leaves Recommended standing.
    Case const cases[] {
        { "performance", options_of(Preset::Performance), std::nullopt, std::nullopt, Preset::Performance },
        { "recommended", options_of(Preset::Recommended), std::nullopt, std::nullopt, Preset::Recommended },
        { "recommended values with shaders on", options_of(Preset::Recommended), shaders, std::nullopt,
            Preset::Quality },
        { "performance values with shaders on", options_of(Preset::Performance), shaders, std::nullopt,
            std::nullopt },
        { "shaders switched off", options_of(Preset::Quality), "enableShaders=false\n", std::nullopt,
            Preset::Recommended },
        { "shaders named in a comment only", options_of(Preset::Quality), "#enableShaders=true\n", std::nullopt,
            Preset::Recommended },
        { "shaders on in other words", options_of(Preset::Quality), "enableShaders=TRUE\n", std::nullopt,
            Preset::Recommended },
        { "12.0 for 12", options_of(Preset::Recommended, { { "renderDistance", "12.0" } }), std::nullopt,
            std::nullopt, Preset::Recommended },
        { "12 with a blank after it", options_of(Preset::Recommended, { { "renderDistance", "12 " } }),
            std::nullopt, std::nullopt, Preset::Recommended },
        { "a render distance of its own", options_of(Preset::Recommended, { { "renderDistance", "13" } }),
            std::nullopt, std::nullopt, std::nullopt },
        { "a word where a number belongs", options_of(Preset::Recommended, { { "renderDistance", "twelve" } }),
            std::nullopt, std::nullopt, std::nullopt },
        { "a line missing", options_of(Preset::Recommended, { { "gamma", "" } }), std::nullopt, std::nullopt,
            std::nullopt },
        { "vignette is never judged", options_of(Preset::Recommended, { { "vignette", "true" } }), std::nullopt,
            std::nullopt, Preset::Recommended },
        { "the last line of a key decides",
            options_of(Preset::Performance) + "renderDistance:32\n", std::nullopt, std::nullopt, std::nullopt },
        { "old file with graphicsMode 0",
            options_of(Preset::Performance, { { "cutoutLeaves", "true" }, { "graphicsMode", "0" } }, "4650"),
            std::nullopt, std::nullopt, Preset::Performance },
        { "old file without graphicsMode", options_of(Preset::Performance, { { "cutoutLeaves", "true" } }, "4650"),
            std::nullopt, std::nullopt, std::nullopt },
        { "old file leaves out the newer settings",
            options_of(Preset::Recommended,
                { { "improvedTransparency", "" }, { "weatherRadius", "" }, { "cutoutLeaves", "" }, { "graphicsMode", "1" } },
                "4650"),
            std::nullopt, std::nullopt, Preset::Recommended },
        { "old file with the other graphicsMode",
            options_of(Preset::Recommended, { { "graphicsMode", "0" } }, "4650"), std::nullopt, std::nullopt,
            std::nullopt },
        { "a current file does not need graphicsMode",
            options_of(Preset::Performance, { { "cutoutLeaves", "true" } }), std::nullopt, std::nullopt,
            std::nullopt },
        { "DH radius 128", options_of(Preset::Recommended), std::nullopt,
            dh_quality("lodChunkRenderDistanceRadius = 128"), Preset::Recommended },
        { "DH radius 129", options_of(Preset::Recommended), std::nullopt,
            dh_quality("lodChunkRenderDistanceRadius = 129"), std::nullopt },
        { "DH radius +0128", options_of(Preset::Recommended), std::nullopt,
            dh_quality("lodChunkRenderDistanceRadius=+0128"), Preset::Recommended },
        { "DH radius as a word", options_of(Preset::Recommended), std::nullopt,
            dh_quality("lodChunkRenderDistanceRadius = \"far\""), Preset::Recommended },
        { "DH radius past 32 bits", options_of(Preset::Recommended), std::nullopt,
            dh_quality("lodChunkRenderDistanceRadius = 4294967424"), Preset::Recommended },
        { "DH radius only outside the section", options_of(Preset::Recommended), std::nullopt,
            dh_quality("horizontalScale = 12"), Preset::Recommended },
        { "DH longer key does not count", options_of(Preset::Recommended), std::nullopt,
            dh_quality("lodChunkRenderDistanceRadiusMax = 5\n\t\tlodChunkRenderDistanceRadius = 128"),
            Preset::Recommended },
        { "DH quality radius 256", options_of(Preset::Quality), shaders,
            dh_quality("lodChunkRenderDistanceRadius = 256"), Preset::Quality },
        { "DH quality with the recommended radius", options_of(Preset::Quality), shaders,
            dh_quality("lodChunkRenderDistanceRadius = 128"), std::nullopt },
        { "DH performance radius 64", options_of(Preset::Performance), std::nullopt,
            dh_quality("lodChunkRenderDistanceRadius = 64"), Preset::Performance },
        { "no options.txt decides nothing", "", shaders, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        // A fresh folder for each case keeps a shader or Distant Horizons file from leaking into
        // the next one.
        TempDir dir;
        if (!c.options.empty())
            write_bytes(dir.path() / "options.txt", c.options);
        if (c.iris)
            write_bytes(dir.path() / "config" / "iris.properties", *c.iris);
        if (c.distant_horizons)
            write_bytes(dir.path() / "config" / "DistantHorizons.toml", *c.distant_horizons);
        EXPECT_EQ(mc::classify_current_preset(dir.path()), c.expected) << c.name;
    }
}

TEST(CurrentPreset, AnOptionsFileThatIsNoTextDecidesNothing)
{
    TempDir dir;
    // The byte 0xFF cannot occur in UTF-8. One bad line is enough to reject the whole file,
    // although all the preset's own lines are intact.
    write_bytes(dir.path() / "options.txt", options_of(Preset::Recommended) + "bad:\xFF\n");
    EXPECT_EQ(mc::classify_current_preset(dir.path()), std::nullopt);
    // A folder under the name options.txt exists but cannot be read as a file. The answer must be
    // no preset, not an exception.
    std::filesystem::create_directories(dir.path() / "folder" / "options.txt");
    EXPECT_EQ(mc::classify_current_preset(dir.path() / "folder"), std::nullopt);
}

TEST(CurrentPreset, WhatAPresetWritesReadsBackAsThatPreset)
{
    for (Preset preset : { Preset::Performance, Preset::Recommended, Preset::Quality }) {
        TempDir dir;
        // The pack has to be in place before apply_preset is called with its name. Its content is
        // just the text "zip", so this test does not depend on a real archive.
        write_bytes(dir.path() / "shaderpacks" / "shader.zip", "zip");
        std::optional<std::string_view> shader;
        // Only Quality gets a shader, in line with the table above, where Quality is recognised
        // only with shaders on.
        if (preset == Preset::Quality)
            shader = "shader.zip";
        auto outcome = mc::apply_preset(dir.path(), preset, "26.3", shader, 144);
        // Anything left undone would make the comparison below meaningless, so this ends the test,
        // including the presets still to come.
        ASSERT_TRUE(outcome.left.empty()) << mc::preset_name(preset);
        EXPECT_EQ(mc::classify_current_preset(dir.path()), preset) << mc::preset_name(preset);
    }
}

}
