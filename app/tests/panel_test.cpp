// The panel window as the dock opens, reports on and destroys it, on a recording host.
#include "app/panel.hpp"

#include "captured_log.hpp"
#include "fake_host.hpp"

#include <gtest/gtest.h>

namespace {

using testing_support::AppHarness;
using testing_support::CapturedLog;

struct PanelRig : AppHarness {
    app::PanelDockHost dock {app, app.panel};

    std::size_t panel_events()
    {
        std::size_t n = 0;
        for (auto const& e : host.events) n += e.label == "panel" && e.name == "panel://changed" && e.payload.is_null();
        return n;
    }
};

TEST(PanelWindow, IsMadeOnceHiddenAndFramelessAndThenReused)
{
    PanelRig r;
    auto first = r.dock.open_panel_window();
    ASSERT_TRUE(first);
    auto second = r.dock.open_panel_window();
    EXPECT_EQ(second, first);
    ASSERT_EQ(r.host.created.size(), 1u) << "a second open builds nothing";
    auto const& spec = r.host.created[0];
    EXPECT_EQ(spec.kind, host::WindowKind::Panel);
    EXPECT_EQ(spec.label, "panel");
    EXPECT_EQ(spec.page, "index.html");
    EXPECT_EQ(spec.title, "Launcher side panel");
    EXPECT_EQ(spec.width, 420);
    EXPECT_EQ(spec.height, 640);
    EXPECT_FALSE(spec.visible);
    EXPECT_FALSE(spec.focused);
    EXPECT_EQ(std::tuple(spec.background.r, spec.background.g, spec.background.b, spec.background.a),
        std::tuple(8, 7, 7, 255));
}

TEST(PanelWindow, DestroyClearsShownWithoutAnEventAndTheNextOpenMakesANewWindow)
{
    PanelRig r;
    r.app.panel->shown = true;
    r.dock.destroy_panel_window();
    EXPECT_FALSE(r.app.panel->shown);
    EXPECT_TRUE(r.host.ops.empty()) << "no window, nothing to destroy";

    auto first = r.dock.open_panel_window();
    r.app.panel->shown = true;
    r.dock.destroy_panel_window();
    EXPECT_FALSE(r.app.panel->shown);
    ASSERT_EQ(r.host.ops.size(), 1u);
    EXPECT_EQ(r.host.ops[0].second, host::WindowOp::Destroy);
    EXPECT_EQ(r.panel_events(), 0u);

    auto again = r.dock.open_panel_window();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(r.host.created.size(), 2u);
}

TEST(PanelWindow, ShownAndHiddenSetTheFlagsAndTellThePage)
{
    PanelRig r;
    r.dock.panel_shown(true);
    r.dock.panel_shown(false); // before the page read the first one: the intro stays asked for
    EXPECT_TRUE(r.app.panel->shown);
    EXPECT_EQ(r.panel_events(), 2u);
    EXPECT_EQ(r.call("panel_state"), host::Json({{"shown", true}, {"intro", true}}));
    EXPECT_EQ(r.call("panel_state"), host::Json({{"shown", true}, {"intro", false}}));

    r.dock.panel_hidden();
    EXPECT_EQ(r.panel_events(), 3u);
    EXPECT_EQ(r.call("panel_state"), host::Json({{"shown", false}, {"intro", false}}));
}

TEST(PanelWindow, EventNamesOutsideTheHostsRuleAreRefusedAndNothingIsSent)
{
    struct Case {
        char const* name;
        bool sent;
    };
    for (auto [name, sent] : {Case {"setup://changed", true}, Case {"panel://changed", true}, Case {"a-b_c:1/2", true},
             Case {"a b", false}, Case {"a.b", false}, Case {"", false}, Case {"caf\u00e9", false}}) {
        PanelRig r;
        auto result = app::emit_to_panel(r.app, name);
        EXPECT_EQ(result.has_value(), sent) << name;
        if (!sent) {
            EXPECT_NE(result.error().find(name), std::string::npos) << "the failure names the name";
        }
        ASSERT_EQ(r.host.events.size(), sent ? 1u : 0u) << name;
        if (sent) {
            EXPECT_EQ(r.host.events[0].label, "panel");
            EXPECT_TRUE(r.host.events[0].payload.is_null());
        }
    }
}

TEST(PanelWindow, FailuresAreLoggedAndLeaveNoHandle)
{
    {
        CapturedLog log;
        PanelRig r;
        r.host.fail_create = true;
        EXPECT_EQ(r.dock.open_panel_window(), std::nullopt);
        EXPECT_NE(log.out.str().find("[ERROR][panel_app_lib::panel] panel: could not create the window: the web view could not be made"),
            std::string::npos) << log.out.str();
    }
    {
        CapturedLog log;
        PanelRig r;
        r.host.fail_handle = true;
        EXPECT_EQ(r.dock.open_panel_window(), std::nullopt);
        EXPECT_NE(log.out.str().find("[ERROR][panel_app_lib::panel] panel: could not create the window: the window has no X11 window"),
            std::string::npos) << log.out.str();
        // The window was made; once its handle can be had it is the one handed out.
        r.host.fail_handle = false;
        EXPECT_TRUE(r.dock.open_panel_window());
        EXPECT_EQ(r.host.created.size(), 1u);
    }
    {
        CapturedLog log;
        PanelRig r;
        r.host.fail_emit = true;
        r.dock.panel_shown(true);
        EXPECT_TRUE(r.app.panel->shown);
        EXPECT_TRUE(r.app.panel->intro);
        r.dock.panel_hidden();
        EXPECT_FALSE(r.app.panel->shown);
        auto const text = log.out.str();
        std::string const line = "[WARN][panel_app_lib::panel] panel: could not tell the page about a change: the page is gone";
        auto first = text.find(line);
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_NE(text.find(line, first + 1), std::string::npos) << "one warning for each failed event";
    }
}

TEST(PanelWindow, PlacesAndHidesOnlyTheWindowItHandedOut)
{
    PanelRig r;
    auto handle = r.dock.open_panel_window();
    ASSERT_TRUE(handle);
    r.dock.place(*handle, {1108, 100, 1528, 800}, false);
    r.dock.place(*handle + 1, {0, 0, 10, 10}, true); // a handle it never gave out
    r.dock.hide(*handle);
    ASSERT_EQ(r.host.placed.size(), 2u);
    EXPECT_EQ(r.host.placed[0].first, 1u);
    ASSERT_TRUE(r.host.placed[0].second);
    auto const& place = *r.host.placed[0].second;
    EXPECT_EQ(std::tuple(place.x, place.y, place.width, place.height, place.keep_above),
        std::tuple(1108, 100, 420, 700, false));
    EXPECT_EQ(r.host.placed[1], std::pair(host::WindowId {1}, std::optional<host::WindowPlace>()));

    r.dock.destroy_panel_window();
    r.dock.place(*handle, {0, 0, 28, 140}, true);
    EXPECT_EQ(r.host.placed.size(), 2u) << "nothing is asked of a window that was destroyed";
}

}
