/*
 * Runs the shell's commands by name through a test harness, as a window would call them, and calls
 * the launcher and mods folder lookups directly. Environment variables point the lookups at
 * temporary folders, and the tests change the disk between calls to show that the answers follow
 * what is there at that moment. A command's result has two levels: the outer one is checked first,
 * and the inner one holds either a JSON value or the error text meant for the user.
 */
#include "app/dispatcher.hpp"
#include "app/shell_commands.hpp"

#include "fake_host.hpp"
#include "testing/child_program.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::ScopedEnv;
using testing_support::TempDir;

using Shell = testing_support::AppHarness;

TEST(ShellCommands, PanelStateGivesTheIntroExactlyOnce)
{
    Shell s;
    // Both flags are set, but only intro is used up by reading: the first answer carries true and
    // the second false, while shown stays true.
    s.app.panel->shown = true;
    s.app.panel->intro = true;
    auto first = s.call("panel_state");
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (host::Json { { "shown", true }, { "intro", true } }));
    auto second = s.call("panel_state");
    EXPECT_EQ(**second, (host::Json { { "shown", true }, { "intro", false } }));
}

TEST(ShellCommands, OnlyTheSetupWindowClosesItself)
{
    Shell s;
    ASSERT_TRUE(s.host.create_window({ .label = "setup" }));
    // The second argument names the calling window. A call from the panel is refused before any
    // window operation, although a setup window exists to be closed.
    auto refused = s.call("close_setup", "panel");
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error(), "Only the setup window can do this.");
    EXPECT_TRUE(s.host.ops.empty());

    auto closed = s.call("close_setup", "setup");
    ASSERT_TRUE(closed && *closed);
    // A command with nothing to report answers JSON null, which is still a success.
    EXPECT_TRUE(closed->value().is_null());
    ASSERT_EQ(s.host.ops.size(), 1u);
    EXPECT_EQ(s.host.ops[0].second, host::WindowOp::Close);
}

TEST(ShellCommands, LauncherIsFoundInItsThreePlacesInOrder)
{
    TempDir dir;
    ScopedEnv env;
    // All three places lie in the temporary folder, so a launcher installed on the test machine
    // cannot change the result. The places are filled from the lowest rank upwards, each new one
    // having to beat those before it.
    env.set("LOCALAPPDATA", (dir / "Local").string());
    env.set("ProgramFiles(x86)", (dir / "PF86").string());
    env.set("ProgramFiles", (dir / "PF").string());
    EXPECT_FALSE(app::find_launcher_start());

    testing_support::write_bytes(dir / "PF/Minecraft Launcher/MinecraftLauncher.exe", "x");
    auto program_files = app::find_launcher_start();
    ASSERT_TRUE(program_files);
    EXPECT_EQ(program_files->program, dir / "PF/Minecraft Launcher/MinecraftLauncher.exe");
    EXPECT_TRUE(program_files->arguments.empty());

    testing_support::write_bytes(dir / "PF86/Minecraft Launcher/MinecraftLauncher.exe", "x");
    // With a launcher in both folders, the one under ProgramFiles(x86) comes before the one under
    // ProgramFiles.
    EXPECT_EQ(app::find_launcher_start()->program, dir / "PF86/Minecraft Launcher/MinecraftLauncher.exe");

    // A folder where the program should be is not the program.
    std::filesystem::remove_all(dir / "PF86");
    // The path exists again, now as a folder, and the search must go on to ProgramFiles instead of
    // stopping here.
    std::filesystem::create_directories(dir / "PF86/Minecraft Launcher/MinecraftLauncher.exe");
    EXPECT_EQ(app::find_launcher_start()->program, dir / "PF/Minecraft Launcher/MinecraftLauncher.exe");

    // Once the Store's package is there, it wins, through the shell's address.
    std::filesystem::create_directories(dir / "Local/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe");
    // The package folder alone is enough for this answer; no program file is looked for inside it
    // by the test. The start goes through explorer.exe with the package's address as its one
    // argument.
    auto store = app::find_launcher_start();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->program, "explorer.exe");
    EXPECT_EQ(store->arguments, std::vector<std::string> { "shell:AppsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft" });
}

TEST(ShellCommands, OpenLauncherStartsItOrSaysWhereToLook)
{
    TempDir dir;
    ScopedEnv env;
    // With these two unset, ProgramFiles is the one place left to search, and it is still empty
    // for the first call.
    env.set("LOCALAPPDATA", std::nullopt);
    env.set("ProgramFiles(x86)", std::nullopt);
    env.set("ProgramFiles", (dir / "PF").string());
    Shell s;
    auto missing = s.call("open_launcher");
    ASSERT_TRUE(missing && !*missing);
    EXPECT_EQ(missing->error(), "The launcher was not found. Open it from the Start menu.");

    // A program that cannot be run answers the system's own text, with nothing before it.
    testing_support::write_bytes(dir / "PF/Minecraft Launcher/MinecraftLauncher.exe", "not a program");
    auto broken = s.call("open_launcher");
    ASSERT_TRUE(broken && !*broken);
    // The system's wording differs between platforms, so the test asks only for some text without
    // the word "launcher", which the app's own message contains.
    EXPECT_FALSE(broken->error().empty());
    EXPECT_EQ(broken->error().find("launcher"), std::string::npos) << broken->error();

    // The broken file is still in place, so the copy needs leave to overwrite it; a plain copy
    // would fail.
    std::filesystem::copy_file(testing_support::child_program_path(), dir / "PF/Minecraft Launcher/MinecraftLauncher.exe",
        std::filesystem::copy_options::overwrite_existing);
    auto started = s.call("open_launcher");
    ASSERT_TRUE(started && *started) << started->error();
    EXPECT_TRUE(started->value().is_null());
}

TEST(ShellCommands, PanelInfoAnswersTheCleanedServerFile)
{
    TempDir dir;
    ScopedEnv env;
    env.set("PANEL_CONFIG_DIR", dir.path().string());
    Shell s;
    auto empty = s.call("panel_info");
    ASSERT_TRUE(empty && *empty);
    // With no server.json the command still succeeds, with an empty news list and both flags
    // false.
    EXPECT_EQ(**empty, (host::Json { { "news", host::Json::array() }, { "hasMap", false }, { "hasServer", false },
                           { "version", "1.0.1" } }));
    auto no_map = s.call("open_map");
    ASSERT_TRUE(no_map && !*no_map);
    EXPECT_EQ(no_map->error(), "No map is set up yet.");

    testing_support::write_bytes(dir / "server.json", R"({"address":"play.example.org","mapUrl":"https://map.example.org",
        "news":[{"title":"  Winter \u0007event ","date":"2026-12-01","body":"Snow."},{"title":"","date":"x","body":"no title"}],
        "pack":[]})");
    auto info = s.call("panel_info");
    ASSERT_TRUE(info && *info);
    auto const& value = **info;
    EXPECT_TRUE(value["hasMap"]);
    EXPECT_TRUE(value["hasServer"]);
    ASSERT_EQ(value["news"].size(), 1u) << value.dump();
    EXPECT_EQ(value["news"][0]["title"], "Winter event");
    EXPECT_EQ(value["news"][0]["body"], "Snow.");
}

TEST(ShellCommands, ModsFolderIsTheLastInstallationsThenTheGameFolder)
{
    TempDir dir;
    ScopedEnv env;
    env.set("PANEL_CONFIG_DIR", (dir / "config").string());
    env.set("PANEL_GAME_DIR", (dir / "game").string());
    // This config is kept for the calls below while folders appear on disk, so the target is
    // worked out afresh each time.
    auto config = app::load_config();
    auto nothing = app::mods_folder_target(config);
    // The game folder is named but does not exist yet, which gives a different message from having
    // no folder named at all.
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), "The game folder was not found. Start the game once first.");

    std::filesystem::create_directories(dir / "game");
    // generic_string writes forward slashes, because the backslashes of a Windows path would be
    // read as escapes inside the JSON text.
    testing_support::write_bytes(dir / "game/launcher_profiles.json",
        R"({"profiles":{"p":{"name":"Mine","type":"custom","lastVersionId":"1.21.1","lastUsed":"2026-12-01T10:00:00.000Z",
        "gameDir":")" + (dir / "inst").generic_string() + R"("}}})");
    // The installation's own folder has no mods folder: the game folder opens, not the installation's.
    std::filesystem::create_directories(dir / "inst");
    EXPECT_EQ(app::mods_folder_target(config).value(), dir / "game");
    std::filesystem::create_directories(dir / "inst/mods");
    EXPECT_EQ(app::mods_folder_target(config).value(), dir / "inst/mods");

    // Removing both variables leaves nothing to name a game folder. The config has to be loaded
    // again, as the earlier one was read while PANEL_GAME_DIR was set.
    env.set("PANEL_GAME_DIR", std::nullopt);
    env.set("APPDATA", std::nullopt);
    auto no_game = app::mods_folder_target(app::load_config());
    ASSERT_FALSE(no_game);
    EXPECT_EQ(no_game.error(), "There is no game folder on this PC.");
}
