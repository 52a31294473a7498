/*
 * Runs mc::apply_preset and mc::reset_preset on settings files in a temporary folder and compares
 * the results byte for byte. The maps at the top tell one story: player_files is the start,
 * quality_files is what the Quality preset makes of it, and reset_files is what a reset makes of
 * that. A test prepares a folder, makes a call, then checks the returned changed and left lists as
 * well as the files, backups and temporary files on disk. Where one file is damaged or blocked, it
 * is taken out of the expected map and the other three must still be written.
 */
#include "mc/presets.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "testing/forked_child.hpp"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using mc::EditOutcome;
using mc::LeftFile;
using mc::Preset;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// These relative paths serve twice: joined to the temporary folder they locate a file, and
// unchanged they are the names reported in changed and left.
constexpr char const* options = "options.txt";
constexpr char const* sodium = "config/sodium-options.json";
constexpr char const* iris = "config/iris.properties";
constexpr char const* dh = "config/DistantHorizons.toml";
// The order is part of the expectation, because vector equality compares position by position.
std::vector<std::string> const all_four { options, sodium, iris, dh };

// One text covers three causes below: a blocked temporary name, a file held open on Windows, and a
// write past the file-size limit.
constexpr char const* unwritable = "it could not be changed. If it is write-protected, take that off and try again";

// An installation the player has used: an editor's byte order mark and "\r\n" in options.txt, a
// duplicated key, settings of other mods, an empty shader pack choice.
std::map<std::string, std::string> const player_files {
    { options,
        "\xEF\xBB\xBF"
        "version:4671\r\nao:false\r\nrenderDistance:32\r\nfov:0.25\r\nrenderDistance:2\r\nresourcePacks:[\"vanilla\"]\r\n"
        "someMod_option:1\r\n\r\n" },
    { sodium, "{\"window\":{\"fullscreen\":true},\"quality\":{\"weather_quality\":\"FAST\"}}" },
    { iris, "colorSpace=SRGB\nenableShaders=false\nshaderPack=\n" },
    { dh, "[client.advanced.graphics]\n\tenableSsao = false\n\t[client.advanced.graphics.quality]\n"
          "\t\thorizontalQuality = \"HIGH\"\n" },
};

// Compared with player_files, the byte order mark and the blank last line are gone. ao and
// renderDistance change where they first stood, and the second renderDistance line is dropped, so
// 32 and 2 become a single 12. Keys the preset does not set, such as fov, keep their text and
// order, and missing keys are appended after them. maxFps:144 comes from the last argument in
// apply_quality.
std::string const quality_options = "version:4671\r\nao:true\r\nrenderDistance:12\r\nfov:0.25\r\n"
                                    "resourcePacks:[\"vanilla\"]\r\nsomeMod_option:1\r\nsimulationDistance:12\r\n"
                                    "enableVsync:false\r\ngraphicsPreset:\"custom\"\r\nparticles:1\r\n"
                                    "renderClouds:\"false\"\r\ncloudRange:64\r\nentityShadows:true\r\n"
                                    "entityDistanceScaling:1.0\r\nbiomeBlendRadius:2\r\nmipmapLevels:4\r\n"
                                    "textureFiltering:0\r\nmaxAnisotropyBit:2\r\ncutoutLeaves:true\r\n"
                                    "improvedTransparency:false\r\nweatherRadius:10\r\nvignette:false\r\n"
                                    "chunkSectionFadeInTime:0.0\r\ngamma:1.0\r\ninactivityFpsLimit:\"afk\"\r\n"
                                    "prioritizeChunkUpdates:0\r\nmaxFps:144\r\n";

// The player's one-line JSON comes back indented and with sorted keys, which is why window moves
// from first to last. The raw string opens right before the brace and closes after a line break,
// so the expected file has no blank first line and ends in one newline.
std::string const quality_sodium = R"({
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
    "weather_quality": "FAST"
  },
  "window": {
    "fullscreen": true
  }
}
)";

// These two text formats keep their "\n" endings and tabs. Keys new to the toml file join the end
// of the quality section with its two-tab indent.
std::map<std::string, std::string> const quality_files {
    { options, quality_options },
    { sodium, quality_sodium },
    { iris, "colorSpace=SRGB\nenableShaders=true\nshaderPack=Ours.zip\n" },
    { dh, "[client.advanced.graphics]\n\tenableSsao = true\n\t[client.advanced.graphics.quality]\n"
          "\t\thorizontalQuality = \"MEDIUM\"\n\t\tlodChunkRenderDistanceRadius = 256\n\t\ttransparency = \"COMPLETE\"\n" },
};

// A reset removes the preset's keys instead of bringing back the player's values: ao:false does
// not return, though the backup still holds it. graphicsPreset is the exception and is set to
// "fancy". In the JSON the emptied performance and quality objects go too, while toml section
// headers stay with nothing under them.
std::map<std::string, std::string> const reset_files {
    { options, "version:4671\r\nfov:0.25\r\nresourcePacks:[\"vanilla\"]\r\nsomeMod_option:1\r\ngraphicsPreset:\"fancy\"\r\n" },
    { sodium, "{\n  \"window\": {\n    \"fullscreen\": true\n  }\n}\n" },
    { iris, "colorSpace=SRGB\n" },
    { dh, "[client.advanced.graphics]\n\t[client.advanced.graphics.quality]\n" },
};

// Nothing here creates the config folder, so write_bytes has to make missing parents.
void seed(TempDir const& dir, std::map<std::string, std::string> const& files)
{
    for (auto const& [name, text] : files)
        write_bytes(dir / name, text);
}

// Every file the map names holds exactly its text, and no write left a temporary file behind.
void expect_files(TempDir const& dir, std::map<std::string, std::string> const& files, char const* when)
{
    // A file taken out of the map escapes both checks. The failure tests rely on this, for
    // instance where a folder stands at the temporary name on purpose.
    for (auto const& [name, text] : files) {
        EXPECT_EQ(read_bytes(dir / name), text) << name << " " << when;
        EXPECT_FALSE(path_exists(dir / (name + ".setup-tmp"))) << name << " " << when;
    }
}

// Fixes the arguments that quality_files was written for; a change to the shader pack name or the
// 144 here needs the same change in the expected texts.
EditOutcome apply_quality(TempDir const& dir) { return mc::apply_preset(dir.path(), Preset::Quality, "1.21.11", "Ours.zip", 144); }

}

// Takes one folder through four calls, where each later call depends on the state left by the one
// before: apply, the same apply, reset, reset again. The repeated calls must find nothing to
// change.
TEST(Presets, GoldenInstallationAppliedTwiceAndReset)
{
    TempDir dir;
    seed(dir, player_files);

    EditOutcome first = apply_quality(dir);
    EXPECT_EQ(first.changed, all_four);
    EXPECT_TRUE(first.left.empty());
    expect_files(dir, quality_files, "after the preset");
    // The player's own files are kept once, as they were before the first change.
    for (auto const& [name, text] : player_files)
        EXPECT_EQ(read_bytes(dir / (name + ".setup-backup")), text) << name;

    // Equal bytes alone could not tell an untouched file from one rewritten with the same text, so
    // the modification time is compared across the second run as well.
    auto const modified = std::filesystem::last_write_time(dir / options);
    EditOutcome second = apply_quality(dir);
    EXPECT_TRUE(second.changed.empty());
    EXPECT_TRUE(second.left.empty());
    expect_files(dir, quality_files, "after the same preset again");
    EXPECT_EQ(std::filesystem::last_write_time(dir / options), modified);

    EditOutcome reset = mc::reset_preset(dir.path(), "Ours.zip");
    EXPECT_EQ(reset.changed, all_four);
    EXPECT_TRUE(reset.left.empty());
    expect_files(dir, reset_files, "after the reset");

    EditOutcome again = mc::reset_preset(dir.path(), "Ours.zip");
    EXPECT_TRUE(again.changed.empty() && again.left.empty());
    for (auto const& [name, text] : player_files)
        EXPECT_EQ(read_bytes(dir / (name + ".setup-backup")), text) << name;
}

TEST(Presets, NewInstallationGetsThreeFilesAndNoDistantHorizons)
{
    TempDir dir;
    // An absent Distant Horizons file is no failure: it is in neither list and is not created,
    // while the other three files are.
    EditOutcome outcome = mc::apply_preset(dir.path(), Preset::Recommended, "26.2", "Ours.zip", 60);
    EXPECT_EQ(outcome.changed, (std::vector<std::string> { options, sodium, iris }));
    EXPECT_TRUE(outcome.left.empty());
    EXPECT_FALSE(path_exists(dir / dh));
    // Recommended never switches shaders on, but names the pack's shader pack for the player to pick.
    EXPECT_EQ(read_bytes(dir / iris), "enableShaders=false\r\nshaderPack=Ours.zip\r\n");
    // There is no options.txt to take a version line from, so one is written first, here 4903 for
    // "26.2".
    EXPECT_TRUE(read_bytes(dir / options).starts_with("version:4903\r\nrenderDistance:12\r\n"));
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-backup"));
}

TEST(Presets, QualityWithoutAShaderPackLeavesShadersOff)
{
    TempDir dir;
    // Starting from true shows that the value is switched off and not just missing. Without a
    // shader pack name, no shaderPack line is added either.
    write_bytes(dir / iris, "enableShaders=true\r\n");
    EditOutcome outcome = mc::apply_preset(dir.path(), Preset::Quality, "26.3", std::nullopt, 240);
    EXPECT_EQ(outcome.changed, (std::vector<std::string> { options, sodium, iris }));
    EXPECT_EQ(read_bytes(dir / iris), "enableShaders=false\r\n");
    EXPECT_EQ(mc::option_value(read_bytes(dir / options), "maxFps"), "240");
}

TEST(Presets, AFileThatCannotBeDoneIsLeftAndTheOthersAreWritten)
{
    struct Case {
        char const* name;
        std::string text;
        char const* reason;
    };
    // The texts fail in different ways: the first has no version line, the second holds a comment,
    // which JSON does not allow, the third is valid JSON but an array at the top level, and in the
    // fourth the lone byte E9 is not valid UTF-8.
    std::vector<Case> const cases {
        { options, "fov:1\r\nkey_key.attack:-100\r\n",
            "was last saved by a very old version of the game, so it was left as it is. Start the game once, close it, "
            "then try again" },
        { sodium, "{\"quality\": {}, // the player's note\n}", "could not be understood, so it was left as it is" },
        { sodium, "[{\"quality\": {}}]", "could not be understood, so it was left as it is" },
        { options, "version:4671\nlastServer:caf\xE9\n", "could not be understood, so it was left as it is" },
    };
    for (auto const& c : cases) {
        TempDir dir;
        seed(dir, player_files);
        write_bytes(dir / c.name, c.text);
        EditOutcome outcome = apply_quality(dir);
        EXPECT_EQ(outcome.left, (std::vector<LeftFile> { { c.name, c.reason } })) << c.text;
        // A count is enough here, because which three files remain depends on the case and their
        // content is checked below.
        EXPECT_EQ(outcome.changed.size(), 3u) << c.text;
        EXPECT_EQ(read_bytes(dir / c.name), c.text);
        EXPECT_FALSE(path_exists(dir / (std::string(c.name) + ".setup-backup")));
        auto others = quality_files;
        others.erase(c.name);
        expect_files(dir, others, c.text.c_str());
    }
}

TEST(Presets, ResetWhereNothingExistsChangesNothing)
{
    TempDir dir;
    EditOutcome outcome = mc::reset_preset(dir.path(), "Ours.zip");
    EXPECT_TRUE(outcome.changed.empty());
    EXPECT_TRUE(outcome.left.empty());
    // Not even an empty config folder may be left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A folder where one file's new content would be written: that file stays, the others are written.
TEST(Presets, FailedWriteLeavesThatFileAndWritesTheOthers)
{
    TempDir dir;
    seed(dir, player_files);
    write_bytes(dir / "config/iris.properties.setup-tmp/blocker", "x");

    EditOutcome outcome = apply_quality(dir);
    EXPECT_EQ(outcome.changed, (std::vector<std::string> { options, sodium, dh }));
    EXPECT_EQ(outcome.left, (std::vector<LeftFile> { { iris, unwritable } }));
    EXPECT_EQ(read_bytes(dir / iris), player_files.at(iris));
    EXPECT_FALSE(path_exists(dir / "config/iris.properties.setup-backup"));
    auto others = quality_files;
    others.erase(iris);
    expect_files(dir, others, "beside the failed file");
}

#ifdef _WIN32
// The game holds options.txt open while it runs and lets no one replace it.
TEST(Presets, FileHeldOpenByTheGameIsLeftAsItIs)
{
    TempDir dir;
    seed(dir, player_files);
    // Without FILE_SHARE_DELETE, Windows lets others read the file but refuses to rename over it
    // while this handle is open. The preset can read options.txt and fails when it comes to
    // replacing it.
    HANDLE held = CreateFileW((dir / options).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EditOutcome outcome = apply_quality(dir);
    CloseHandle(held);

    EXPECT_EQ(outcome.changed, (std::vector<std::string> { sodium, iris, dh }));
    EXPECT_EQ(outcome.left, (std::vector<LeftFile> { { options, unwritable } }));
    EXPECT_EQ(read_bytes(dir / options), player_files.at(options));
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-tmp"));
    auto others = quality_files;
    others.erase(options);
    expect_files(dir, others, "beside the held file");
}
#else
// A disk that fills up: the file-size limit of the process lets the small files through and stops the
// one large options.txt, which must stay exactly as it was.
TEST(Presets, FullDiskLeavesTheLargeFileAsItWas)
{
    TempDir dir;
    auto files = player_files;
    // The added line takes options.txt past 8192 bytes, well over the 4096 allowed below, while
    // the other three texts fit. Its key is unknown to the preset, which has to carry it into the
    // new text.
    files[options] += "someMod_notes:" + std::string(8192, 'n') + "\r\n";
    seed(dir, files);

    // The limit applies to a whole process, and lowering the hard limit as well cannot normally be
    // undone, so it is set in a child. A failed EXPECT there would not reach this process, so the
    // verdict travels as the exit code.
    auto const end = testing_support::run_in_child([&] {
        // By default SIGXFSZ ends the process at a write past the limit. When it is ignored, the
        // write returns an error instead, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        setrlimit(RLIMIT_FSIZE, &limit);
        EditOutcome outcome = apply_quality(dir);
        bool expected = outcome.changed == std::vector<std::string> { sodium, iris, dh }
            && outcome.left == std::vector<LeftFile> { { options, unwritable } };
        return expected ? 0 : 1;
    });
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(read_bytes(dir / options), files.at(options));
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-tmp"));
    EXPECT_FALSE(path_exists(dir / "options.txt.setup-backup"));
    auto others = quality_files;
    others.erase(options);
    expect_files(dir, others, "beside the full disk");
}

// Killed at any moment while presets go back and forth, every file holds one whole version.
TEST(Presets, KilledMidApplyLeavesEveryFileWhole)
{
    TempDir dir;
    seed(dir, player_files);
    // Index 0 holds the text after Performance and index 1 the text after Quality. The comparison
    // needs switching back and forth to give these same bytes again, so key order must not drift.
    std::map<std::string, std::vector<std::string>> versions;
    for (Preset preset : { Preset::Performance, Preset::Quality }) {
        (void)mc::apply_preset(dir.path(), preset, "1.21.11", "Ours.zip", 144);
        for (auto const& name : all_four)
            versions[name].push_back(read_bytes(dir / name));
    }
    // Rounds are not seeded anew; each goes on from what the last kill left. Files are compared
    // one by one, so two files may come from different presets, but one file may not mix them. The
    // waits are 2000, 5000, 8000 and 11000 microseconds, to stop the child at different points.
    for (int round = 0; round < 4; ++round) {
        testing_support::ForkedChild child([&](auto const&) {
            for (bool flip = false;; flip = !flip)
                (void)mc::apply_preset(dir.path(), flip ? Preset::Performance : Preset::Quality, "1.21.11", "Ours.zip", 144);
            return 0;
        });
        ASSERT_TRUE(child.started());
        usleep(static_cast<useconds_t>(2000 + round * 3000));
        child.kill_now();
        for (auto const& name : all_four) {
            std::string now = read_bytes(dir / name);
            auto const& whole = versions[name];
            EXPECT_TRUE(now == whole[0] || now == whole[1]) << name << " in round " << round;
        }
    }
}
#endif
