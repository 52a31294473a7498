/*
 * Checks how the game folder and the program's own folder are chosen from environment variables, a
 * saved setting and the application data folder, and when a game or launcher counts as running.
 * The folder tests set or clear all three variables they depend on through a ScopedEnv, so the
 * machine's own values play no part. The process tests start real child processes under chosen
 * folder and file names, because detection goes by what is running on the machine. The two halves
 * meet in game_dir_default, which decides whether a running launcher matters at all.
 */
#include "mc/folders.hpp"
#include "mc/running.hpp"

#include "testing/scoped_env.hpp"
#include "testing/started_child.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

using testing_support::ScopedEnv;
using testing_support::StartedChild;
using testing_support::TempDir;

namespace {

std::string shown(std::optional<os::Path> const& p) { return p ? os::path_to_utf8(*p) : "<none>"; }

// An absolute folder on this platform.
std::string absolute(std::string const& tail)
{
#ifdef _WIN32
    // Windows treats a path without a drive as not absolute, and the code under test ignores such
    // paths, so each platform needs its own prefix.
    return "C:\\Users\\player\\" + tail;
#else
    return "/home/player/" + tail;
#endif
}

}

// Only ASCII letters and digits survive, with letters lowered. In the third name both kinds of
// accented e, the blanks and the Arabic digit fall out, which leaves "caf" + "t" = "caft".
TEST(Folders, FolderNames)
{
    EXPECT_EQ(mc::to_folder_name("Vashmorrow"), "vashmorrow");
    EXPECT_EQ(mc::to_folder_name("My Server 2 (EU)!"), "myserver2eu");
    EXPECT_EQ(mc::to_folder_name("Caf\u00e9 \u00c9t\u00e9 \u0662"), "caft");
    EXPECT_EQ(mc::to_folder_name("\u00e9\u00e9 --"), "");
}

// Walks down the order of precedence by taking away one source at a time: the variable, then the
// saved setting, then .minecraft under APPDATA.
TEST(Folders, GameFolderFromTheEnvironmentThenSettingsThenAppData)
{
    ScopedEnv env;
    env.set("APPDATA", absolute("AppData"));
    env.set("PANEL_OWN_DIR", std::nullopt);

    env.set("PANEL_GAME_DIR", absolute("game"));
    auto folders = mc::find_folders_from(os::path_from_utf8(absolute("from-settings")), "Vashmorrow");
    ASSERT_TRUE(folders);
    EXPECT_EQ(os::path_to_utf8(folders->game), absolute("game"));
    EXPECT_FALSE(folders->game_dir_default);
    // The launcher test is off when the game folder was set by hand, whatever runs.
    EXPECT_FALSE(mc::is_launcher_running(folders->game_dir_default));

    env.set("PANEL_GAME_DIR", std::nullopt);
    folders = mc::find_folders_from(os::path_from_utf8(absolute("from-settings")), "Vashmorrow");
    ASSERT_TRUE(folders);
    EXPECT_EQ(os::path_to_utf8(folders->game), absolute("from-settings"));
    // A folder from the settings still counts as the default one; only the environment variable
    // turns the flag off.
    EXPECT_TRUE(folders->game_dir_default);
    EXPECT_EQ(folders->own, os::path_from_utf8(absolute("AppData")) / ".vashmorrow");

    folders = mc::find_folders_from(std::nullopt, "Vashmorrow");
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->game, os::path_from_utf8(absolute("AppData")) / ".minecraft");
}

TEST(Folders, EmptyOrRelativeValuesCountAsUnset)
{
    ScopedEnv env;
    env.set("APPDATA", absolute("AppData"));
    env.set("PANEL_OWN_DIR", std::nullopt);

    // An empty value, a relative path and a lone dot are all passed over, and ignored reports that
    // a value was there but not used.
    for (std::string value : { "", "relative/game", "." }) {
        env.set("PANEL_GAME_DIR", value);
        auto setting = mc::folder_from_environment("PANEL_GAME_DIR");
        EXPECT_FALSE(setting.path) << value;
        EXPECT_TRUE(setting.ignored) << value;
        auto folders = mc::find_folders_from(std::nullopt, "Vashmorrow");
        ASSERT_TRUE(folders) << value;
        EXPECT_EQ(folders->game, os::path_from_utf8(absolute("AppData")) / ".minecraft") << value;
        EXPECT_TRUE(folders->game_dir_default) << value;
    }

    EXPECT_FALSE(mc::folder_from_setting("   ").path);
    // Reads as a double negative: ignored has to be true for a value of blanks.
    EXPECT_FALSE(mc::folder_from_setting("   ").ignored == false);
    EXPECT_FALSE(mc::folder_from_setting("games/mc").path);
    auto trimmed = mc::folder_from_setting("  " + absolute("games") + " \t");
    EXPECT_EQ(shown(trimmed.path), absolute("games"));
    EXPECT_FALSE(trimmed.ignored);
}

TEST(Folders, NoFoldersWithoutAPlaceForThem)
{
    ScopedEnv env;
    env.set("PANEL_GAME_DIR", std::nullopt);
    env.set("PANEL_OWN_DIR", std::nullopt);
    env.set("APPDATA", std::nullopt);
    EXPECT_FALSE(mc::find_folders_from(std::nullopt, "Vashmorrow"));

    // The installation folder alone is not enough, and neither is a name that reduces to nothing.
    env.set("PANEL_OWN_DIR", absolute("own"));
    EXPECT_FALSE(mc::find_folders_from(std::nullopt, "Vashmorrow"));
    env.set("PANEL_GAME_DIR", absolute("game"));
    // Both folders are given here, yet the name is still checked and its two accented letters
    // reduce to an empty folder name.
    EXPECT_FALSE(mc::find_folders_from(std::nullopt, "\u00e9\u00e9"));
    // With both folders set by hand and a usable name, APPDATA is not needed.
    auto folders = mc::find_folders_from(std::nullopt, "Vashmorrow");
    ASSERT_TRUE(folders);
    EXPECT_EQ(os::path_to_utf8(folders->own), absolute("own"));
}

// Each child has a block of its own, so that the process of one case does not answer for the next.
TEST(Running, TheGameIsAJavaFromTheLaunchersRuntime)
{
    TempDir dir;
    {
        // A system-wide Java is somebody else's program.
        StartedChild other(dir / "jdk-21" / "bin", "javaw.exe", { "wait" });
        ASSERT_TRUE(other.started);
        EXPECT_FALSE(mc::is_game_running());
    }
    {
        // The capitals differ from the usual spelling on purpose: folder and program names are
        // matched without regard to case.
        StartedChild game(dir / "runtime" / "Java-Runtime-Gamma" / "bin", "JAVAW.EXE", { "wait" });
        ASSERT_TRUE(game.started);
        EXPECT_TRUE(mc::is_game_running());
    }
    {
        StartedChild legacy(dir / "runtime" / "jre-legacy" / "bin", "java.exe", { "wait" });
        ASSERT_TRUE(legacy.started);
        EXPECT_TRUE(mc::is_game_running());
    }
}

TEST(Running, TheLaunchersProcessCountsOnlyWithTheDefaultGameFolder)
{
    TempDir dir;
    StartedChild launcher(dir / "Minecraft Launcher", "MinecraftLauncher.exe", { "wait" });
    ASSERT_TRUE(launcher.started);
    EXPECT_TRUE(mc::is_launcher_running(true));
    EXPECT_FALSE(mc::is_launcher_running(false));
}

#ifdef _WIN32
TEST(Running, TheLaunchersMutexHeldByAnotherProcessCounts)
{
    // Has to hold before the child starts. A launcher already open on the machine would own the
    // mutex and make the rest pass by itself.
    EXPECT_EQ(os::named_mutex_state("MojangLauncher"), os::NamedMutex::Missing);
    TempDir dir;
    StartedChild holder(dir.path(), "holder.exe", { "mutex", "MojangLauncher" });
    ASSERT_TRUE(holder.started);
    bool seen = false;
    // The child may take the mutex a little after it has started, so this asks up to 500 times
    // with 10 ms between, about five seconds, and stops at the first success.
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = mc::is_launcher_running(true);
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(mc::is_launcher_running(false));
}
#endif
