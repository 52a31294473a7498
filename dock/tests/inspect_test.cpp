// portable: built and tested for Windows too
#include "dock/inspect.hpp"

#include "fake_desktop.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace dock::testing {
namespace {

constexpr Pid launcher_pid = 50;

struct Desk {
    FakeDesktop desk;
    Desk()
    {
        // The last two rows are a path that ends in a separator and a process whose image path
        // cannot be read. The launcher's name is lower case while its path keeps the capitals, so
        // a test can tell which one a result came from.
        desk.processes = {
            { launcher_pid, "minecraftlauncher.exe", "C:\\Program Files (x86)\\Minecraft Launcher\\MinecraftLauncher.exe" },
            { 60, "notepad.exe", "C:\\Windows\\notepad.exe" },
            { 70, "odd.exe", "C:\\folder\\" },
            { 80, "noimage.exe", std::nullopt },
        };
    }
    // The defaults describe a window that passes the checks as the launcher; change alters it
    // before it is added. An empty function leaves it as it is.
    FakeWindow& window(std::function<void(FakeWindow&)> change = {})
    {
        FakeWindow w;
        w.name = "w";
        w.pid = launcher_pid;
        w.title = "Minecraft Launcher";
        w.class_name = "LauncherWindow";
        w.rect = w.frame = Rect { 0, 0, 1000, 700 };
        if (change)
            change(w);
        return desk.add(w);
    }
};

TEST(WindowMatchesTarget, Table)
{
    DockTarget const target = default_dock_target();
    // 640 by 400 is the least size accepted, so taking one pixel off either side must fail.
    WindowInfo const good { "MinecraftLauncher.exe", "Minecraft Launcher", "C", 1, { 0, 0, 640, 400 }, 5, false, false };
    // Rows may alter the window or the target. Case is ignored in the window's process and title,
    // but the target's process names are compared as written, so they must be lower case. A width
    // from INT32_MIN to INT32_MAX does not fit in 32 bits, so the size must be worked out in a
    // wider type.
    struct Case {
        char const* name;
        std::function<void(WindowInfo&, DockTarget&)> change;
        bool want;
    } const cases[] = {
        { "the launcher at the least size", {}, true },
        { "owned", [](WindowInfo& i, DockTarget&) { i.owned = true; }, false },
        { "tool window", [](WindowInfo& i, DockTarget&) { i.tool_window = true; }, false },
        { "639 wide", [](WindowInfo& i, DockTarget&) { i.rect.right = 639; }, false },
        { "399 high", [](WindowInfo& i, DockTarget&) { i.rect.bottom = 399; }, false },
        { "inverted rectangle", [](WindowInfo& i, DockTarget&) { i.rect = { 640, 400, 0, 0 }; }, false },
        { "whole 32-bit width", [](WindowInfo& i, DockTarget&) { i.rect = { INT32_MIN, 0, INT32_MAX, 400 }; }, true },
        { "other process", [](WindowInfo& i, DockTarget&) { i.process = "notepad.exe"; }, false },
        { "the other launcher name", [](WindowInfo& i, DockTarget&) { i.process = "minecraft.exe"; }, true },
        { "capitals in the target's name never match",
            [](WindowInfo&, DockTarget& t) { t.processes = { "MinecraftLauncher.exe" }; }, false },
        { "title 'Minecraft' alone", [](WindowInfo& i, DockTarget&) { i.title = "Minecraft"; }, false },
        { "title with more around it", [](WindowInfo& i, DockTarget&) { i.title = "The MINECRAFT LAUNCHER 2"; }, true },
        { "no title wanted", [](WindowInfo& i, DockTarget& t) {
             // With no title in the target even an empty window title passes.
             i.title = "";
             t.title.reset();
         },
            true },
    };
    for (auto const& c : cases) {
        WindowInfo info = good;
        DockTarget t = target;
        if (c.change)
            c.change(info, t);
        EXPECT_EQ(window_matches_target(t, info), c.want) << c.name;
    }
}

// The compositor's bounds win when they are there and not empty; otherwise the window rectangle
// serves. A failed cloak query counts as not cloaked, while a process that cannot be identified
// rules the window out.
TEST(ReadWindowInfo, Table)
{
    struct Case {
        char const* name;
        std::function<void(FakeWindow&)> change;
        std::optional<Rect> want; // nullopt: not a candidate
    } const cases[] = {
        { "plain", {}, Rect { 0, 0, 1000, 700 } },
        { "compositor bounds inside the window", [](FakeWindow& w) { w.frame = Rect { 7, 0, 993, 693 }; },
            Rect { 7, 0, 993, 693 } },
        { "compositor bounds empty", [](FakeWindow& w) { w.frame = Rect { 5, 5, 5, 5 }; }, Rect { 0, 0, 1000, 700 } },
        { "compositor fails", [](FakeWindow& w) { w.frame.reset(); }, Rect { 0, 0, 1000, 700 } },
        { "no rectangle at all", [](FakeWindow& w) { w.frame.reset(); w.rect.reset(); }, std::nullopt },
        { "minimised: its restored rectangle", [](FakeWindow& w) {
             w.minimised = true;
             // Both rectangles of this minimised window are off screen and only 160 by 28, so the
             // result has to come from the restored one, 1000 by 700 at 10, 20.
             w.rect = w.frame = Rect { -32000, -32000, -31840, -31972 };
             w.restored = Rect { 10, 20, 1010, 720 };
         },
            Rect { 10, 20, 1010, 720 } },
        { "minimised without a placement", [](FakeWindow& w) { w.minimised = true; }, std::nullopt },
        { "invisible", [](FakeWindow& w) { w.visible = false; }, std::nullopt },
        { "cloaked", [](FakeWindow& w) { w.cloaked = true; }, std::nullopt },
        { "cloak query fails", [](FakeWindow& w) { w.cloaked.reset(); }, Rect { 0, 0, 1000, 700 } },
        { "no process id", [](FakeWindow& w) { w.pid = 0; }, std::nullopt },
        { "process cannot be read", [](FakeWindow& w) { w.pid = 80; }, std::nullopt },
        { "image path without a file name", [](FakeWindow& w) { w.pid = 70; }, std::nullopt },
    };
    for (auto const& c : cases) {
        Desk d;
        auto& w = d.window(c.change);
        auto info = read_window_info(d.desk, w.id);
        // An assert and not an expect, because the checks below read c.want whenever info is set.
        ASSERT_EQ(info.has_value(), c.want.has_value()) << c.name;
        if (info) {
            EXPECT_TRUE(info->rect == *c.want) << c.name;
            // Taken from the image path with its capitals, not from the lower-case name in the
            // process list.
            EXPECT_EQ(info->process, "MinecraftLauncher.exe");
            EXPECT_EQ(info->pid, launcher_pid);
            EXPECT_EQ(info->class_name, "LauncherWindow");
        }
    }
}

TEST(FindTargetWindow, TakesTheLargestAndTheLaterOfEqualOnes)
{
    Desk d;
    d.window([](FakeWindow& w) { w.rect = w.frame = Rect { 0, 0, 800, 600 }; });
    auto big1 = d.window().id;
    // Moved but equal in size to big1, 1000 by 700, so the size cannot decide and the later one
    // must win.
    auto big2 = d.window([](FakeWindow& w) { w.rect = w.frame = Rect { 50, 50, 1050, 750 }; }).id;
    // Three windows of 3000 by 2000 follow, each ruled out on a different ground: owned, tool
    // window, other program. Size must be weighed only among windows that match.
    d.window([](FakeWindow& w) { w.rect = w.frame = Rect { 0, 0, 3000, 2000 }; w.owned = true; });
    d.window([](FakeWindow& w) { w.rect = w.frame = Rect { 0, 0, 3000, 2000 }; w.style.tool_window = true; });
    d.window([](FakeWindow& w) { w.rect = w.frame = Rect { 0, 0, 3000, 2000 }; w.pid = 60; });
    auto found = find_target_window(d.desk, default_dock_target());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->window, big2);
    EXPECT_NE(found->window, big1);

    Desk none;
    // The title is checked before the process is opened, which keeps a scan cheap when many
    // unrelated windows are open.
    none.window([](FakeWindow& w) { w.title = "Minecraft"; });
    EXPECT_FALSE(find_target_window(none.desk, default_dock_target()));
    EXPECT_EQ(none.desk.image_path_reads, 0) << "a title that cannot match opens no process";
}

TEST(FindTargetWindow, MinimisedLauncherFoundByItsRestoredRectangle)
{
    Desk d;
    auto id = d.window([](FakeWindow& w) {
                   w.minimised = true;
                   w.rect = w.frame = Rect { -32000, -32000, -31840, -31972 };
                   // The size check has to run on this rectangle; the 160 by 28 one would fail it
                   // and the launcher would not be found while minimised.
                   w.restored = Rect { 100, 100, 1100, 800 };
               }).id;
    auto found = find_target_window(d.desk, default_dock_target());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->window, id);
}

// Works from a single window id instead of a scan, so besides the usual checks it must refuse a
// window that is not its own root and an id that belongs to none.
TEST(CheckCandidateWindow, Table)
{
    struct Case {
        char const* name;
        std::function<void(FakeWindow&)> change;
        bool want;
    } const cases[] = {
        { "the launcher", {}, true },
        { "wrong title", [](FakeWindow& w) { w.title = "Minecraft"; }, false },
        { "not its own root", [](FakeWindow& w) { w.root = 0x9999; }, false },
        { "owned", [](FakeWindow& w) { w.owned = true; }, false },
        { "too small", [](FakeWindow& w) { w.rect = w.frame = Rect { 0, 0, 639, 400 }; }, false },
        { "invisible", [](FakeWindow& w) { w.visible = false; }, false },
        { "another program", [](FakeWindow& w) { w.pid = 60; }, false },
    };
    for (auto const& c : cases) {
        Desk d;
        auto id = d.window(c.change).id;
        EXPECT_EQ(check_candidate_window(d.desk, default_dock_target(), id).has_value(), c.want) << c.name;
    }
    Desk d;
    EXPECT_FALSE(check_candidate_window(d.desk, default_dock_target(), 0x4242)) << "no such window";
}

// Minimised wins over maximised, since a window can carry both flags. Invisible, cloaked and
// missing windows all read as Gone, so a caller cannot tell them apart by the result.
TEST(WindowShowState, Table)
{
    struct Case {
        char const* name;
        std::function<void(FakeWindow&)> change;
        ShowState want;
    } const cases[] = {
        { "normal", {}, ShowState::Normal },
        { "maximised", [](FakeWindow& w) { w.maximised = true; }, ShowState::Maximised },
        { "minimised", [](FakeWindow& w) { w.minimised = true; }, ShowState::Minimised },
        { "minimised from maximised", [](FakeWindow& w) { w.minimised = w.maximised = true; }, ShowState::Minimised },
        { "invisible", [](FakeWindow& w) { w.visible = false; }, ShowState::Gone },
        { "cloaked", [](FakeWindow& w) { w.cloaked = true; }, ShowState::Gone },
        { "cloak query fails", [](FakeWindow& w) { w.cloaked.reset(); }, ShowState::Normal },
    };
    for (auto const& c : cases) {
        Desk d;
        auto id = d.window(c.change).id;
        EXPECT_EQ(window_show_state(d.desk, id), c.want) << c.name;
    }
    Desk d;
    EXPECT_EQ(window_show_state(d.desk, 0x4242), ShowState::Gone);
}

TEST(FindCoveringWindow, Table)
{
    constexpr Pid own = 1;
    Rect const panel_rect { 1108, 100, 1528, 800 };
    // Touching is not covering: a window ending at x = 1108 only meets the panel's left edge, one
    // ending at 1109 covers one column of pixels. Compositor bounds take precedence over the
    // rectangle here too.
    struct Case {
        char const* name;
        std::function<void(FakeWindow&)> change;
        bool reported;
    } const cases[] = {
        { "an ordinary window over the panel", {}, true },
        { "one of the app's own", [](FakeWindow& w) { w.pid = own; }, false },
        { "topmost", [](FakeWindow& w) { w.style.topmost = true; }, false },
        { "click-through", [](FakeWindow& w) { w.style.click_through = true; }, false },
        { "touching the left edge", [](FakeWindow& w) { w.rect = Rect { 600, 100, 1108, 800 }; }, false },
        { "touching the bottom edge", [](FakeWindow& w) { w.rect = Rect { 1108, 800, 1528, 900 }; }, false },
        { "overlapping by one pixel", [](FakeWindow& w) { w.rect = Rect { 600, 100, 1109, 800 }; }, true },
        { "minimised", [](FakeWindow& w) { w.minimised = true; }, false },
        { "invisible", [](FakeWindow& w) { w.visible = false; }, false },
        { "cloaked", [](FakeWindow& w) { w.cloaked = true; }, false },
        { "no bounds", [](FakeWindow& w) { w.rect.reset(); }, false },
        { "compositor bounds clear of the panel", [](FakeWindow& w) { w.frame = Rect { 0, 0, 100, 100 }; }, false },
    };
    for (auto const& c : cases) {
        FakeDesktop desk;
        desk.own = own;
        FakeWindow cover { .name = "cover", .pid = 60, .class_name = "Notepad", .rect = Rect { 1000, 200, 1300, 500 } };
        if (c.change)
            c.change(cover);
        // The order of adding is the z-order from the top down, so the cover has to be added
        // before the panel to count as above it.
        auto cover_id = desk.add(cover).id;
        auto launcher = desk.add({ .name = "launcher", .pid = 50, .rect = Rect { 100, 100, 1100, 800 } }).id;
        auto panel = desk.add({ .name = "panel", .pid = own, .rect = panel_rect }).id;
        auto got = find_covering_window(desk, panel, launcher);
        EXPECT_EQ(got.has_value(), c.reported) << c.name;
        if (got) {
            EXPECT_EQ(*got, cover_id);
        }
    }

    FakeDesktop desk;
    // This launcher overlaps the panel and stands above it, yet is skipped because its id is
    // passed in.
    auto launcher = desk.add({ .name = "launcher", .pid = 50, .rect = Rect { 1000, 100, 1600, 800 } }).id;
    auto panel = desk.add({ .name = "panel", .pid = 1, .rect = panel_rect }).id;
    desk.add({ .name = "below", .pid = 60, .rect = panel_rect });
    EXPECT_FALSE(find_covering_window(desk, panel, launcher)) << "the launcher above and a window below";
    EXPECT_FALSE(find_covering_window(desk, 0x4242, launcher)) << "no panel rectangle";
}

TEST(FindCoveringWindow, GivesUpAfter4096Windows)
{
    // The walk starts at the top, and a covering window is reported only once the panel is reached
    // below it. With a limit of 4096 the panel is window 4095, 4096 or 4097, and the last lies
    // beyond the limit.
    for (int above : { covering_walk_limit - 2, covering_walk_limit - 1, covering_walk_limit }) {
        FakeDesktop desk;
        Rect const panel_rect { 0, 0, 100, 100 };
        desk.add({ .name = "cover", .pid = 60, .rect = panel_rect });
        // Starts at 1 because the cover already counts as one of the windows above.
        for (int i = 1; i < above; ++i)
            desk.add({ .name = "far", .pid = 60, .rect = Rect { 5000, 5000, 5100, 5100 } });
        auto panel = desk.add({ .name = "panel", .pid = 1, .rect = panel_rect }).id;
        // The panel is window number above + 1 of the walk.
        EXPECT_EQ(find_covering_window(desk, panel, 0).has_value(), above + 1 <= covering_walk_limit) << above;
    }
}

TEST(SmallIconSize, Table)
{
    // With a known DPI the size for that DPI is used: 16 * 144 / 96 = 24. An unknown or zero DPI
    // falls back to the default metric, and a negative metric to 16.
    FakeDesktop desk;
    EXPECT_EQ(small_icon_size(desk), 16);
    desk.primary_dpi = 144;
    EXPECT_EQ(small_icon_size(desk), 24);
    desk.primary_dpi = 120; // the system answers 0 for it here
    EXPECT_EQ(small_icon_size(desk), 16);
    desk.primary_dpi.reset();
    desk.icon_metric_default = 20;
    EXPECT_EQ(small_icon_size(desk), 20);
    desk.primary_dpi = 0;
    EXPECT_EQ(small_icon_size(desk), 20);
    desk.icon_metric_default = -3;
    EXPECT_EQ(small_icon_size(desk), 16);
}

TEST(FileNameOf, Table)
{
    // Both kinds of separator count. A path that ends in one gives an empty name, which
    // read_window_info then treats as no candidate.
    EXPECT_EQ(file_name_of("C:\\a\\b.exe"), "b.exe");
    EXPECT_EQ(file_name_of("/usr/bin/sleep"), "sleep");
    EXPECT_EQ(file_name_of("plain.exe"), "plain.exe");
    EXPECT_EQ(file_name_of("C:\\a\\"), "");
    EXPECT_EQ(file_name_of(""), "");
}

}
}
