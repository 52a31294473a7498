/*
 * Checks the owner's settings that the app carries, and how a faulty set is treated. Loading the
 * carried set must log nothing and give fixed counts, names and file paths. Parsing a faulty text
 * must give default settings and one warning with the reason, so no half-read set gets through.
 */
#include "app/owner_settings.hpp"

#include "captured_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Captured = testing_support::CapturedLog;

// Counts the binds that have no key assigned, comparing the `key` member through a projection. The
// signed result of std::ranges::count becomes std::size_t here, to match the unsigned numbers in
// the checks.
std::size_t unbound(std::vector<mc::Bind> const& binds)
{
    return std::ranges::count(binds, std::string("key.keyboard.unknown"), &mc::Bind::key);
}

TEST(OwnerSettingsLoad, CarriedSetPassesWithItsShape)
{
    Captured log;
    auto settings = app::load_owner_settings();
    EXPECT_EQ(log.out.str(), "");

    EXPECT_EQ(settings.taken, "26.11.18");
    // These counts follow the carried set and change with it: 62 game binds with 5 unbound leave
    // 57 bound, and 80 mod binds with 66 unbound leave 14.
    EXPECT_EQ(settings.keys.game.size(), 62u);
    EXPECT_EQ(unbound(settings.keys.game), 5u);
    EXPECT_EQ(settings.keys.mods.size(), 80u);
    EXPECT_EQ(unbound(settings.keys.mods), 66u);
    EXPECT_EQ(settings.resource_packs,
        (std::vector<std::string> {"vanilla", "continuity:default", "continuity:glass_pane_culling_fix", "white_icons"}));
    // An assertion and not an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(settings.shader);
    EXPECT_EQ(std::ranges::count(*settings.shader, '\n'), 9);

    std::vector<std::string> paths;
    for (auto const& file : settings.files) paths.push_back(file.path);
    std::vector<std::string> want = {"config/DistantHorizons.toml", "config/nuit-interop.json",
        "config/sodium-extra-options.json", "config/ukulib.toml", "config/ukus-armor-hud.toml", "config/zoomify.json"};
    // Eight more paths follow the six above, for example
    // `journeymap/config/6.0/journeymap.core.config`. The comparison covers the order of the 14
    // files as well.
    for (auto name : {"core", "fullmap", "minimap", "minimap2", "rendering", "topo", "waypoint", "webmap"})
        want.push_back(std::string("journeymap/config/6.0/journeymap.") + name + ".config");
    EXPECT_EQ(paths, want);

    // The key rows the setup shows are bound in the carried layout.
    for (auto id : {"zoomify.key.zoom", "key.journeymap.map_toggle_alt", "key.voice_chat", "key.push_to_talk"}) {
        auto bind = std::ranges::find(settings.keys.mods, std::string(id), &mc::Bind::name);
        ASSERT_NE(bind, settings.keys.mods.end()) << id;
        EXPECT_NE(bind->key, "key.keyboard.unknown") << id;
    }
}

TEST(OwnerSettingsLoad, FaultySetIsLeftOutWholeWithItsWarning)
{
    struct Case {
        std::string text;
        std::string reason;
    } const cases[] = {
        // Everything else is sound: one bad resource pack name takes the binds and files with it.
        {R"({"taken": "x", "keys": {"game": [["key.jump", "key.keyboard.z"]]}, "resourcePacks": ["vanilla", ""],
            "files": [["config/zoomify.json", "{}"]]})",
            "settings: not a resource pack name: "},
        {R"({"keys": {}, "keys": {}})", "settings: duplicate field `keys`"},
    };
    for (auto const& c : cases) {
        Captured log;
        EXPECT_EQ(app::load_owner_settings_from(c.text), mc::OwnerSettings {}) << c.text;
        std::string const line = log.out.str();
        // The newline is part of the text searched for, so the reason must match up to the end of
        // its line.
        EXPECT_NE(line.find("[WARN][panel_app_lib::setup] setup: the owner's settings were left out: " + c.reason + "\n"),
            std::string::npos)
            << line;
        EXPECT_EQ(std::ranges::count(line, '\n'), 1) << line;
    }
}

}
