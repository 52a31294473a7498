// The panel's sizes from the text scale, the window the dock follows, and the start of the thread "dock".
#include "app/dock_start.hpp"

#include "captured_log.hpp"
#include "fake_host.hpp"
#include "testing/scoped_env.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using testing_support::ScopedEnv;

#ifdef _WIN32
// Windows keeps the environment in UTF-16, where text that is not Unicode is a lone surrogate; `env` puts
// the old value back.
void set_utf16(ScopedEnv& env, char const* name, std::wstring const& value)
{
    env.set(name, std::nullopt);
    std::wstring const wide_name(name, name + std::strlen(name));
    SetEnvironmentVariableW(wide_name.c_str(), value.c_str());
}
#endif

TEST(DockStart, SizesAndTheRecordFollowTheTextScale)
{
    struct Case {
        std::optional<std::uint32_t> factor;
        std::int32_t width, tab_width, tab_height;
        std::optional<std::string> record;
    };
    Case const cases[] = {
        {125, 525, 35, 175, "panel: text is set to 125%, the panel is 525 px wide"},
        {100, 420, 28, 140, std::nullopt},
        {std::nullopt, 420, 28, 140, std::nullopt},
        {99, 420, 28, 140, std::nullopt},
        {226, 420, 28, 140, std::nullopt},
        {225, 945, 63, 315, "panel: text is set to 225%, the panel is 945 px wide"},
        // 1.1 × 100 is not 110 in binary; the record still says 110.
        {110, 462, 31, 154, "panel: text is set to 110%, the panel is 462 px wide"},
    };
    for (auto const& c : cases) {
        double const scale = app::text_scale(c.factor);
        auto const settings = app::dock_settings(scale);
        std::string const what = c.factor ? std::to_string(*c.factor) : "none";
        EXPECT_EQ(settings.panel_width, c.width) << what;
        EXPECT_EQ(settings.tab_width, c.tab_width) << what;
        EXPECT_EQ(settings.tab_height, c.tab_height) << what;
        EXPECT_EQ(settings.gap, 8) << what;
        EXPECT_EQ(app::text_scale_record(scale, settings), c.record) << what;
    }
    // A scale that is no positive finite number counts as 1; the rest is held to 1 to 2.25.
    for (double bad : {std::nan(""), -1.5, 0.0, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(app::dock_settings(bad).panel_width, 420) << bad;
    EXPECT_EQ(app::dock_settings(0.5).panel_width, 420);
    EXPECT_EQ(app::dock_settings(9.0).panel_width, 945);

    auto const config = app::dock_config(dock::default_dock_target(), app::dock_settings(1.25));
    EXPECT_EQ(config.scan_interval, std::chrono::seconds(1));
    EXPECT_EQ(config.release_when_hidden, std::chrono::seconds(600));
    EXPECT_EQ(config.release_when_gone, std::chrono::seconds(30));
    EXPECT_EQ(std::tuple(config.panel_width, config.gap, config.tab_width, config.tab_height), std::tuple(525, 8, 35, 175));
}

TEST(DockStart, TheTargetComesFromTheEnvironmentOrIsTheLaunchers)
{
    auto const launcher = dock::default_dock_target();
    struct Case {
        std::optional<std::string> process, title;
        std::vector<std::string> processes;
        std::optional<std::string> want_title;
        std::int32_t min_width, min_height;
    };
    Case const cases[] = {
        {"   ", "Anything", launcher.processes, launcher.title, 640, 400},
        {std::nullopt, "Only A Title", launcher.processes, launcher.title, 640, 400},
        {" \tMyApp.EXE \n", std::nullopt, {"myapp.exe"}, std::nullopt, 200, 150},
        {"MyApp.EXE", "   ", {"myapp.exe"}, std::nullopt, 200, 150},
        {"MyApp.EXE", "  Stand-In LAUNCHER ", {"myapp.exe"}, "stand-in launcher", 200, 150},
        // Lower-casing is Unicode's, not ASCII's.
        {"\u00c4PFEL.EXE", "\u0130STANBUL", {"\u00e4pfel.exe"}, "i\u0307stanbul", 200, 150},
    };
    for (auto const& c : cases) {
        auto const target = app::dock_target(c.process, c.title);
        std::string const what = c.process.value_or("(unset)") + " / " + c.title.value_or("(unset)");
        EXPECT_EQ(target.processes, c.processes) << what;
        EXPECT_EQ(target.title, c.want_title) << what;
        EXPECT_EQ(target.min_width, c.min_width) << what;
        EXPECT_EQ(target.min_height, c.min_height) << what;
    }
}

TEST(DockStart, AVariableThatIsNotUnicodeCountsAsUnset)
{
    ScopedEnv env;
#ifdef _WIN32
    set_utf16(env, "DOCK_TARGET_PROCESS", L"stand\xD800-in");
#else
    env.set("DOCK_TARGET_PROCESS", "stand\xff-in");
#endif
    env.set("DOCK_TARGET_TITLE", "Stand-in");
    EXPECT_EQ(app::dock_target_from_environment().processes, dock::default_dock_target().processes);

    env.set("DOCK_TARGET_PROCESS", "Stand-In");
#ifdef _WIN32
    set_utf16(env, "DOCK_TARGET_TITLE", L"title \xDC00");
#else
    env.set("DOCK_TARGET_TITLE", "title \xc0\x80");
#endif
    auto const target = app::dock_target_from_environment();
    EXPECT_EQ(target.processes, std::vector<std::string>({"stand-in"}));
    EXPECT_EQ(target.title, std::nullopt);
}

#ifdef _WIN32
// The thread "dock" follows on the Win32 desktop: it says what it watches for, and with no launcher there
// it makes no panel window. The dock never ends by itself, so the app it serves is never destroyed.
TEST(DockStart, TheDockWatchesTheDesktopForTheLauncher)
{
    ScopedEnv env;
    env.set("DOCK_TARGET_PROCESS", std::nullopt);
    // Both outlive the test: the dock thread may still log or look at the app while the process ends.
    auto* log = new testing_support::CapturedLog;
    auto* harness = new testing_support::AppHarness;
    ASSERT_TRUE(app::start_dock(harness->app));
    std::string const line = R"([INFO][panel_dock::follow] dock: watching for a window of ["minecraft.exe", "minecraftlauncher.exe"])";
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log->text().find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(log->text().find(line), std::string::npos) << log->text();
    std::lock_guard guard(harness->host.lock);
    EXPECT_TRUE(harness->host.created.empty());
}
#else
// Without any X display the thread starts, says once that the panel cannot follow, and ends.
TEST(DockStart, WithoutADisplayTheDockWarnsAndEnds)
{
    ScopedEnv env;
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", "wayland-0");
    testing_support::CapturedLog log;
    testing_support::AppHarness harness;
    ASSERT_TRUE(app::start_dock(harness.app));
    std::string const line = "[WARN][panel_dock::follow] dock: there is no X11 display, the panel does not follow the launcher";
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log.text().find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto const text = log.text();
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
    EXPECT_TRUE(harness.host.created.empty());
}

#endif

}
