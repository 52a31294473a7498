// portable: built and tested for Windows too
// The follower on a fake desktop: each row is a script of desktop changes, events, clock steps and
// timer steps, checked against what the host was told, what was done to the windows, the placement, the
// timer period and the exact log lines.
#include "rig.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace dock::testing {
namespace {

using Calls = std::vector<std::string>;

std::string const watching = "I dock: watching for a window of [\"minecraft.exe\", \"minecraftlauncher.exe\"]";
// The end of the line tells whether the panel window already existed when the launcher was found;
// attached_ready is the other case.
std::string const attached_new
    = "I dock: attached to 'Minecraft Launcher' (class 'LauncherWindow', process MinecraftLauncher.exe pid 4242, "
      "1000x700), panel not created yet";
std::string const attached_ready
    = "I dock: attached to 'Minecraft Launcher' (class 'LauncherWindow', process MinecraftLauncher.exe pid 4242, "
      "1000x700), panel ready";
std::string const ready = "I dock: panel window ready in 0 ms";
std::string const on_screen = "I dock: panel on screen 0 ms after the launcher window was found";
std::string const gone = "I dock: launcher window is gone, panel hidden";
// The default launcher ends at x = 1100; a gap of 8 gives 1108 and a panel width of 420 gives
// 1528. Top and bottom follow the launcher.
std::string const right_of_launcher = "1108,100,1528,800";

// The script drives the rig and may check things on the way; the other fields must hold when it
// returns. The lists are compared whole and in order, so an extra call fails the row too.
struct Scenario {
    char const* name;
    std::function<void(Rig&)> script;
    Calls host;
    Calls windows;
    Calls log;
    PlacementMode mode;
    std::optional<Rect> rect;
    // Compared only when the mode is not Unplaced, so in Unplaced rows the value has no effect.
    PanelLayer layer;
    std::uint32_t timer_period;
};

std::ostream& operator<<(std::ostream& out, Scenario const& s) { return out << s.name; }

// The launcher found by the first scan, then everything recorded forgotten.
void attached(Rig& r, Rect rect = launcher_rect)
{
    // Order matters: the launcher has to exist before start for the first scan to find it, and
    // mark comes last so that a row's expected lists hold only what its own script causes.
    r.launcher(rect);
    r.start();
    r.mark();
}

// The strings above are built at run time in order of definition, so they must stay above this
// array, which copies them.
Scenario const scenarios[] = {
    { "attach by scan",
        [](Rig& r) {
            // Topmost followed by notopmost is how the panel is raised: the first puts it above
            // ordinary windows, the second takes the topmost state away again and leaves it at the
            // head of them.
            r.launcher();
            r.start();
        },
        { "open", "shown intro" },
        { "prepare panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost" },
        { watching, attached_new, ready, on_screen }, PlacementMode::Right, Rect { 1108, 100, 1528, 800 },
        PanelLayer::Normal, 20 },
    { "attach by foreground event",
        [](Rig& r) {
            // The launcher appears after the first scan, so the event attaches it. The panel is
            // raised twice here, against once in the row above, and mark has dropped the watching
            // line.
            r.start();
            r.step();
            auto l = r.launcher();
            r.mark();
            r.event(event::foreground, l);
        },
        { "open", "shown intro" },
        { "prepare panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost",
            "restack panel topmost", "restack panel notopmost" },
        { attached_new, ready, on_screen }, PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 20 },
    { "attach by show event, behind another program",
        [](Rig& r) {
            r.start();
            auto l = r.launcher();
            // With another program in front the panel must not jump over it, so it goes right
            // below the launcher instead of being raised.
            r.desk.foreground_window = r.other("editor", { 0, 0, 50, 50 });
            r.mark();
            r.event(event::show, l);
        },
        { "open", "shown intro" }, { "prepare panel", "move panel " + right_of_launcher, "restack panel below launcher" },
        { attached_new, ready, on_screen }, PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 20 },
    { "left when the right has no room",
        [](Rig& r) { attached(r, { 1200, 100, 1920, 800 }); }, {}, {}, {}, PlacementMode::Left,
        Rect { 772, 100, 1192, 800 }, PanelLayer::Normal, 20 },
    { "tab when neither side has room",
        [](Rig& r) { attached(r, { 300, 100, 1700, 800 }); }, {}, {}, {}, PlacementMode::Tab,
        Rect { 1672, 380, 1700, 520 }, PanelLayer::Topmost, 20 },
    { "tab over a maximised launcher",
        [](Rig& r) {
            auto l = r.launcher();
            r.start();
            r.mark();
            r.desk.at(l).maximised = true;
            // The frame wins over the window rectangle when both are known, so both change
            // together.
            r.desk.at(l).rect = r.desk.at(l).frame = Rect { 0, 0, 1920, 1040 };
            r.event(event::location_change, l);
        },
        {}, { "move panel 1892,450,1920,590 topmost" }, {}, PlacementMode::Tab, Rect { 1892, 450, 1920, 590 },
        PanelLayer::Topmost, 20 },
    { "tab hidden while another program is in front, back with the launcher",
        [](Rig& r) {
            auto l = r.launcher({ 0, 0, 1920, 1040 });
            r.desk.at(l).maximised = true;
            r.start();
            // Lets the fast steps that follow attaching run out, so that the final period of 20 ms
            // comes from the foreground events.
            r.steps(20);
            auto editor = r.other("editor", { 10, 10, 500, 500 });
            r.desk.foreground_window = editor;
            r.mark();
            r.event(event::foreground, editor);
            EXPECT_EQ(r.dock->placement().layer, PanelLayer::Hidden);
            r.desk.foreground_window = l;
            r.event(event::foreground, l);
        },
        { "hidden", "shown" }, { "hide panel", "move panel 1892,450,1920,590 topmost" }, {}, PlacementMode::Tab,
        Rect { 1892, 450, 1920, 590 }, PanelLayer::Topmost, 20 },
    { "144 DPI with text scale 1.25",
        [](Rig& r) {
            // DPI scale 1.5 turns the gap of 8 into 12, so the panel starts at 1112. Its width
            // also takes the text scale: 420 * 1.5 * 1.25 = 787.5, rounded to 788, ending at 1900.
            r.desk.dpi = 144;
            r.launcher();
            r.start();
        },
        { "open", "shown intro" },
        { "prepare panel", "move panel 1112,100,1900,800", "restack panel topmost", "restack panel notopmost" },
        { watching, attached_new, ready, on_screen }, PlacementMode::Right, Rect { 1112, 100, 1900, 800 },
        PanelLayer::Normal, 20 },
    { "minimise hides, restore shows without the intro",
        [](Rig& r) {
            attached(r);
            auto l = *r.dock->attached_window();
            r.minimise(l);
            EXPECT_EQ(r.dock->placement().mode, PlacementMode::Hidden);
            r.steps(3);
            r.restore(l);
        },
        { "hidden", "shown" },
        { "hide panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost" }, {},
        PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 20 },
    { "released after 600 s minimised, a new window on restore",
        [](Rig& r) {
            attached(r);
            auto l = *r.dock->attached_window();
            r.minimise(l);
            // Just short of the 600 s limit, then 1.2 s more to pass it. The launcher is still
            // attached, so the timer runs at 100 ms and not at the 250 ms of a search.
            r.wait(Millis(599'000));
            EXPECT_TRUE(r.dock->panel());
            r.wait(Millis(1'200));
            EXPECT_FALSE(r.dock->panel());
            EXPECT_EQ(r.dock->timer_period(), 100u);
            r.restore(l);
        },
        { "hidden", "destroy", "open", "shown" },
        { "hide panel", "prepare panel", "move panel " + right_of_launcher, "restack panel topmost",
            "restack panel notopmost" },
        { "I dock: panel out of sight for 600 s, releasing its window", ready }, PlacementMode::Right,
        Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 20 },
    { "launcher closed: hidden at once, released 30 s later",
        [](Rig& r) {
            attached(r);
            auto l = *r.dock->attached_window();
            r.desk.close_window(l);
            // A launcher process without a window counts as one starting up, as a later row shows,
            // so the processes have to go as well.
            r.desk.processes.clear();
            r.event(event::destroy, l);
            EXPECT_EQ(r.host->calls, Calls { "hidden" });
            // With the launcher gone the limit is 30 s and not the 600 s of a minimised one: 29.9
            // s keeps the panel, 30.1 s does not.
            r.wait(Millis(29'900));
            EXPECT_TRUE(r.dock->panel());
            r.wait(Millis(200));
        },
        { "hidden", "destroy" }, { "hide panel" }, { gone, "I dock: panel out of sight for 30 s, releasing its window" },
        PlacementMode::Unplaced, std::nullopt, PanelLayer::Normal, 250 },
    { "launcher closed and back sooner: the same window, with the intro",
        [](Rig& r) {
            attached(r);
            auto l = *r.dock->attached_window();
            r.desk.close_window(l);
            r.event(event::destroy, l);
            // Under the 30 s limit, so the panel window survives and there is no second open.
            // Attaching anew still brings the intro.
            r.wait(Millis(10'000));
            r.launcher();
            r.wait(Millis(1'000));
        },
        { "hidden", "shown intro" },
        { "hide panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost" },
        { gone, attached_ready, on_screen }, PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal,
        20 },
    { "launcher starting: a process and no window yet",
        [](Rig& r) {
            // The process alone makes the follower open the panel ahead of time without showing
            // it. If no window follows, the same 30 s limit takes it away, and the period goes
            // from 100 to 250 ms.
            r.launcher_process();
            r.start();
            EXPECT_EQ(r.dock->timer_period(), 100u);
            r.wait(Millis(29'900));
            EXPECT_TRUE(r.dock->panel());
            r.wait(Millis(200));
        },
        { "open", "destroy" }, { "prepare panel" },
        { watching, "I dock: the launcher is starting, getting the panel ready", ready,
            "I dock: panel out of sight for 30 s, releasing its window" },
        PlacementMode::Unplaced, std::nullopt, PanelLayer::Hidden, 250 },
    { "switch to another launcher window",
        [](Rig& r) {
            attached(r);
            auto first = *r.dock->attached_window();
            // Merely invisible, with no event: the next scan has to find the other window. The
            // desktop sees two hides, yet the host is told once.
            r.desk.at(first).visible = false;
            auto second = r.launcher({ 200, 150, 1000, 750 }, "second");
            r.wait(Millis(1'000));
            EXPECT_EQ(r.dock->attached_window(), second);
        },
        { "hidden", "shown intro" },
        { "hide panel", "hide panel", "move panel 1008,150,1428,750", "restack panel topmost",
            "restack panel notopmost" },
        { "I dock: another launcher window is on screen, switching to it", gone,
            "I dock: attached to 'Minecraft Launcher' (class 'LauncherWindow', process MinecraftLauncher.exe pid "
            "4242, 800x600), panel ready",
            on_screen },
        PlacementMode::Right, Rect { 1008, 150, 1428, 750 }, PanelLayer::Normal, 20 },
    { "panel in front puts the launcher right behind it",
        [](Rig& r) {
            attached(r);
            r.desk.foreground_window = r.panel();
            r.event(event::foreground, r.panel());
        },
        {}, { "restack launcher below panel" }, {}, PlacementMode::Right, Rect { 1108, 100, 1528, 800 },
        PanelLayer::Normal, 20 },
    { "creation fails: one warning per 5 s, then a retry",
        [](Rig& r) {
            r.host->fail_open = true;
            r.launcher();
            r.start();
            // Attempts run about 5 s apart, so 12 s hold three, each with its warning. The fourth
            // succeeds, at 15080 ms and not 15000, since attempts fall on timer steps.
            r.wait(Millis(12'000));
            EXPECT_EQ(r.dock->placement().mode, PlacementMode::Unplaced);
            r.host->fail_open = false;
            r.wait(Millis(3'500));
        },
        { "open", "open", "open", "open", "shown intro" },
        { "prepare panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost" },
        { watching, attached_new, "W dock: could not create the panel window, will retry",
            "W dock: could not create the panel window, will retry",
            "W dock: could not create the panel window, will retry", ready,
            "I dock: panel on screen 15080 ms after the launcher window was found" },
        PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 100 },
    { "hooks failing, the launcher still found by the scan",
        [](Rig& r) {
            // No system-wide hook takes and only some of the process ones do, hence two warnings.
            // The launcher then appears without an event, and the scan due 1 s after the first
            // must find it: 250 ms in the step, 750 in the wait.
            r.desk.system_hooks_taking = 0;
            r.desk.process_hooks_taking = 4;
            r.start();
            r.step();
            r.launcher();
            r.wait(Millis(750));
            EXPECT_TRUE(r.dock->attached_window());
            r.wait(Millis(1'000));
        },
        { "open", "shown intro" },
        { "prepare panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost" },
        { watching, "W dock: system-wide window event hooks failed, relying on the timer",
            "W dock: some window event hooks failed, relying on the timer", attached_new, ready, on_screen },
        PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 100 },
    { "burst cadence: 14 steps at 20 ms, then 100",
        [](Rig& r) {
            attached(r);
            r.steps(20);
            EXPECT_EQ(r.dock->timer_period(), 100u);
            r.mark();
            Instant const began = r.desk.clock_now;
            r.event(event::move_size_start, *r.dock->attached_window());
            r.steps(14);
            EXPECT_EQ(r.desk.clock_now - began, Millis(14 * 20));
            EXPECT_EQ(r.dock->timer_period(), 20u);
            // The period is still 20 ms after the fourteenth step; the fifteenth changes it to
            // 100.
            r.step();
        },
        {}, {}, {}, PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 100 },
    { "an event inside a step is dropped",
        [](Rig& r) {
            // The step that asked for the panel is still running when this destroy arrives.
            // Handling it there would drop the launcher in the middle of attaching; the row
            // expects the same results as a plain attach.
            r.host->during_open = [&r] { r.event(event::destroy, r.desk.windows.front().id); };
            r.launcher();
            r.start();
        },
        { "open", "shown intro" },
        { "prepare panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost" },
        { watching, attached_new, ready, on_screen }, PlacementMode::Right, Rect { 1108, 100, 1528, 800 },
        PanelLayer::Normal, 20 },
    { "the check undoes a move, a hide and a lost move made behind its back",
        [](Rig& r) {
            attached(r);
            // Changed straight in the fake desktop with no event, so the timer step has to compare
            // the panel with its wanted placement to notice.
            r.desk.at(r.panel()).rect = Rect { 5, 5, 400, 400 };
            r.step();
            r.desk.at(r.panel()).visible = false;
            r.step();
            r.step();
            auto l = *r.dock->attached_window();
            r.desk.at(l).rect = r.desk.at(l).frame = Rect { 200, 100, 1200, 800 };
            // The move is recorded but held back, so the follower has asked for the new place
            // while the panel still stands at the old one. Hence the same move twice in the
            // expected calls.
            r.desk.hold_moves = true;
            r.event(event::location_change, l);
            r.desk.held.clear(); // that move never lands
            r.desk.hold_moves = false;
            r.step();
            r.step();
        },
        {},
        { "move panel " + right_of_launcher, "move panel " + right_of_launcher, "restack panel topmost",
            "restack panel notopmost", "move panel 1208,100,1628,800", "move panel 1208,100,1628,800" },
        {}, PlacementMode::Right, Rect { 1208, 100, 1628, 800 }, PanelLayer::Normal, 20 },
    { "the check hides again a panel shown behind its back",
        [](Rig& r) {
            attached(r);
            r.minimise(*r.dock->attached_window());
            r.step();
            r.desk.at(r.panel()).visible = true;
            r.step();
            r.step();
        },
        { "hidden" }, { "hide panel", "hide panel" }, {}, PlacementMode::Hidden, std::nullopt, PanelLayer::Hidden, 20 },
    { "a panel window destroyed by someone else is replaced",
        [](Rig& r) {
            attached(r);
            // The host gets destroy although the window is already gone, and a new one is opened.
            // The launcher never left, so there is no intro.
            r.desk.close_window(r.panel());
            r.step();
        },
        { "destroy", "open", "shown" },
        { "prepare panel", "move panel " + right_of_launcher, "restack panel topmost", "restack panel notopmost" },
        { ready }, PlacementMode::Right, Rect { 1108, 100, 1528, 800 }, PanelLayer::Normal, 20 },
};

class FollowerScenario : public ::testing::TestWithParam<Scenario> { };

TEST_P(FollowerScenario, Runs)
{
    Scenario const& s = GetParam();
    DockConfig config;
    // Ties the config to the row's name: renaming that row without changing this prefix would run
    // it with the default config. It has to be settled before the rig is built from it.
    if (std::string(s.name).starts_with("144 DPI"))
        config = dock_config_for_text_scale(default_dock_target(), 1.25);
    Rig r(config);
    s.script(r);
    EXPECT_EQ(r.host->calls, s.host);
    EXPECT_EQ(r.desk.calls, s.windows);
    EXPECT_EQ(r.log, s.log);
    EXPECT_EQ(r.dock->placement().mode, s.mode);
    if (s.rect) {
        EXPECT_EQ(FakeDesktop::text(r.dock->placement().rect), FakeDesktop::text(*s.rect));
    }
    if (s.mode != PlacementMode::Unplaced) {
        EXPECT_EQ(r.dock->placement().layer, s.layer);
    }
    EXPECT_EQ(r.dock->timer_period(), s.timer_period);
}

INSTANTIATE_TEST_SUITE_P(Dock, FollowerScenario, ::testing::ValuesIn(scenarios),
    [](auto const& info) {
        // GoogleTest names may hold only letters, digits and underscores, so "scale 1.25" turns
        // into "scale_1_25". Names that differ only in punctuation would clash. The cast matters
        // because isalnum is undefined for negative char values.
        std::string name;
        for (char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}
}
