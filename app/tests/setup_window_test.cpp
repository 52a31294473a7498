/*
 * Checks how the setup window gets its size, address and marker handling, and that opening it
 * twice still gives one window. The first three tests call the sizing, address and marker
 * functions directly on temporary folders; the last two open the window through the app, where the
 * fake host records the result. The setup-after-install marker is shared between the steps: it
 * decides the address and is then consumed, so the address has to be worked out before the marker
 * goes.
 */
#include "app/setup_window.hpp"

#include "fake_host.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

TEST(SetupWindow, SizeFollowsTextScaleAndMonitor)
{
    struct Case {
        // A scale from 100 to 225 multiplies the base of 460 by 676, so 225 gives 1035 by 1521. A
        // missing scale, or one outside that range such as 90 or 226, counts as 100.
        std::optional<std::uint32_t> scale;
        // A positive monitor height caps the window at that height less 96, but never below 280.
        // At scale 150 the height would be 1014, so 1080 - 96 = 984 wins; 376 gives exactly 280
        // and 377 gives 281. A zero, negative or missing height sets no cap.
        std::optional<double> monitor;
        double width, height;
    } const cases[] = {
        {100, 1080, 460, 676},
        {150, 1080, 690, 984},
        {100, 720, 460, 624},
        {225, std::nullopt, 1035, 1521},
        {226, 1080, 460, 676},
        {90, 1080, 460, 676},
        {std::nullopt, 1080, 460, 676},
        {100, 376, 460, 280},
        {100, 377, 460, 281},
        {100, 0, 460, 676},
        {100, -5, 460, 676},
        {std::nullopt, std::nullopt, 460, 676},
    };
    for (auto const& c : cases) {
        auto size = app::setup_window_size(c.scale, c.monitor);
        EXPECT_DOUBLE_EQ(size.width, c.width) << c.scale.value_or(0) << " " << c.monitor.value_or(-1);
        EXPECT_DOUBLE_EQ(size.height, c.height) << c.scale.value_or(0) << " " << c.monitor.value_or(-1);
    }
}

TEST(SetupWindow, AddressByModeAndMarker)
{
    testing_support::TempDir dir;
    auto cfg = std::optional(dir.path());
    EXPECT_EQ(app::setup_window_address(app::SetupMode::Plain, cfg), "index.html?screen=setup");
    EXPECT_EQ(app::setup_window_address(app::SetupMode::Plain, std::nullopt), "index.html?screen=setup");
    EXPECT_EQ(app::setup_window_address(app::SetupMode::AfterInstaller, cfg), "index.html?screen=setup&from=install");
    EXPECT_EQ(app::setup_window_address(app::SetupMode::AfterUpdate, cfg), "index.html?screen=setup&from=update");

    // A folder under the marker's name does not count as the marker, so the address stays bare.
    std::filesystem::create_directory(dir.path() / "setup-after-install");
    EXPECT_EQ(app::setup_window_address(app::SetupMode::Plain, cfg), "index.html?screen=setup");
    std::filesystem::remove(dir.path() / "setup-after-install");
    testing_support::write_bytes(dir.path() / "setup-after-install", "");
    EXPECT_EQ(app::setup_window_address(app::SetupMode::Plain, cfg), "index.html?screen=setup&from=install");
    // An explicit mode outranks the marker: the same file that turns Plain into from=install
    // leaves from=update alone.
    EXPECT_EQ(app::setup_window_address(app::SetupMode::AfterUpdate, cfg), "index.html?screen=setup&from=update");
}

TEST(SetupWindow, MarkersAreConsumedOnlyWhenAFile)
{
    testing_support::TempDir dir;
    std::filesystem::create_directory(dir.path() / "setup-after-install");
    // A folder in the marker's place is left as it is, and no offer is recorded for it.
    EXPECT_FALSE(app::check_setup_markers(dir.path()));
    EXPECT_TRUE(testing_support::path_exists(dir.path() / "setup-after-install"));
    EXPECT_FALSE(testing_support::path_exists(dir.path() / "setup-offered"));

    std::filesystem::remove(dir.path() / "setup-after-install");
    testing_support::write_bytes(dir.path() / "setup-after-install", "x");
    testing_support::write_bytes(dir.path() / "setup-offered", "old");
    EXPECT_TRUE(app::check_setup_markers(dir.path()));
    EXPECT_FALSE(testing_support::path_exists(dir.path() / "setup-after-install"));
    // The offer is recorded as an empty file, replacing the old content. The next check then
    // answers false because the marker is spent.
    EXPECT_EQ(testing_support::read_bytes(dir.path() / "setup-offered"), "");
    EXPECT_FALSE(app::check_setup_markers(dir.path()));
    EXPECT_FALSE(app::check_setup_markers(std::nullopt));
}

struct Harness : testing_support::AppHarness {
    testing_support::TempDir dir;
    testing_support::ScopedEnv env;
    // The base is built before this runs, so these tests rely on the folder being looked up when
    // the window is opened.
    Harness() { env.set("PANEL_CONFIG_DIR", dir.path().string()); }
};

TEST(SetupWindow, TwoCallersAtOnceGiveOneWindow)
{
    Harness h;
    testing_support::write_bytes(h.dir.path() / "setup-after-install", "");
    std::thread a([&] { app::open_setup_window(h.app, app::SetupMode::Plain); });
    std::thread b([&] { app::open_setup_window(h.app, app::SetupMode::AfterUpdate); });
    // Both threads must end before the host's records are read here.
    a.join();
    b.join();
    ASSERT_EQ(h.host.created.size(), 1u);
    auto const& spec = h.host.created[0];
    EXPECT_EQ(spec.label, "setup");
    EXPECT_EQ(spec.title, "Vashmorrow setup");
    EXPECT_DOUBLE_EQ(spec.width, 460);
    EXPECT_DOUBLE_EQ(spec.height, 676);
    // The window opened first decides the address; the later call only brings it to the front.
    EXPECT_TRUE(spec.page == "index.html?screen=setup&from=install" || spec.page == "index.html?screen=setup&from=update");
    EXPECT_FALSE(testing_support::path_exists(h.dir.path() / "setup-after-install"));
    EXPECT_TRUE(testing_support::path_exists(h.dir.path() / "setup-offered"));
    using Op = host::WindowOp;
    std::vector<Op> ops;
    for (auto const& [id, op] : h.host.ops) {
        EXPECT_EQ(id, 1u);
        ops.push_back(op);
    }
    // One Focus goes with the new window; Unminimize, Show and Focus then bring the existing one
    // forward for the later caller.
    EXPECT_EQ(ops, (std::vector<Op> {Op::Focus, Op::Unminimize, Op::Show, Op::Focus}));
}

TEST(SetupWindow, SmallMonitorLimitsTheHeight)
{
    Harness h;
    // 300 - 96 = 204 is under the lower limit, so the height becomes 280.
    h.host.monitor_height = 300;
    std::thread([&] { app::open_setup_window(h.app, app::SetupMode::Plain); }).join();
    ASSERT_EQ(h.host.created.size(), 1u);
    EXPECT_DOUBLE_EQ(h.host.created[0].height, 280);
    EXPECT_EQ(h.host.created[0].page, "index.html?screen=setup");
}

}
