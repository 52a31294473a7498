/*
 * Opens the setup window, or brings the existing one to the front, and keeps the marker files that
 * tell whether it follows an install. open_setup_window picks the size and page, creates the
 * window and only then lets check_setup_markers remove the install marker, because
 * setup_window_address still has to read it. setup_window_thread does the same from a thread of
 * its own.
 */
#include "app/setup_window.hpp"

#include "app/config_dir.hpp"
#include "app/log.hpp"
#include "app/threads.hpp"
#include "os/display.hpp"
#include "os/files.hpp"

#include <cassert>
#include <mutex>

namespace app {
namespace {

constexpr char const* after_install_marker = "setup-after-install";
constexpr char const* offered_marker = "setup-offered";

}

std::string setup_window_address(SetupMode mode, std::optional<std::filesystem::path> const& config_dir)
{
    if (mode == SetupMode::Plain && config_dir && os::is_plain_file(*config_dir / after_install_marker))
        mode = SetupMode::AfterInstaller;
    switch (mode) {
    case SetupMode::AfterInstaller: return "index.html?screen=setup&from=install";
    case SetupMode::AfterUpdate: return "index.html?screen=setup&from=update";
    case SetupMode::Plain: break;
    }
    return "index.html?screen=setup";
}

// Grows with the text scale, ignoring one outside 100 to 225, and then fits the height to the
// monitor. At 150 the size is 690 by 1014, and a monitor 720 high cuts the height to 624.
WindowSize setup_window_size(std::optional<std::uint32_t> text_scale_factor, std::optional<double> monitor_height)
{
    double scale = 1.0;
    if (text_scale_factor && *text_scale_factor >= 100 && *text_scale_factor <= 225) scale = *text_scale_factor / 100.0;
    WindowSize size {460 * scale, 676 * scale};
    if (monitor_height) {
        double h = *monitor_height;
        // The two branches meet at 376, where 376 - 96 is the 280 used for smaller monitors.
        if (h > 376) size.height = std::min(size.height, h - 96);
        else if (h > 0) size.height = std::min(size.height, 280.0);
    }
    return size;
}

bool check_setup_markers(std::optional<std::filesystem::path> const& config_dir)
{
    if (!config_dir) return false;
    auto marker = *config_dir / after_install_marker;
    if (!os::is_plain_file(marker)) return false;
    // If the marker cannot be removed, nothing is recorded as offered and a later call tries
    // again.
    if (!os::remove_file(marker)) return false;
    if (auto file = os::File::open(*config_dir / offered_marker, os::File::Mode::Truncate)) (void)file->close();
    return true;
}

void open_setup_window(App& app, SetupMode mode)
{
    assert(!app.host.is_main_thread());
    static std::mutex lock; // one caller at a time, so two quick requests give one window
    std::lock_guard guard(lock);

    auto config_dir = find_config_dir();
    if (auto existing = app.host.find_window(setup_label)) {
        (void)app.host.window_op(*existing, host::WindowOp::Unminimize);
        (void)app.host.window_op(*existing, host::WindowOp::Show);
        (void)app.host.window_op(*existing, host::WindowOp::Focus);
        // The open window keeps its page, so mode has no effect here, but the marker is still used
        // up.
        check_setup_markers(config_dir);
        return;
    }

    auto size = setup_window_size(os::text_scale_factor(), app.host.primary_monitor_logical_height());
    host::WindowSpec spec;
    spec.label = setup_label;
    spec.page = setup_window_address(mode, config_dir);
    spec.title = app.context.product_name + " setup";
    spec.width = size.width;
    spec.height = size.height;
    auto window = app.host.create_window(spec);
    if (!window) {
        log("panel_app_lib::setup")->error("setup: could not open the window: {}", window.error());
        // Leaves before the markers are touched, so the next attempt still opens as following an
        // install.
        return;
    }
    (void)app.host.window_op(*window, host::WindowOp::Focus);
    check_setup_markers(config_dir);
}

// Lets the main thread ask for the window, which open_setup_window itself must not run on.
void setup_window_thread(App& app, SetupMode mode)
{
    start_unnamed_thread([&app, mode] { open_setup_window(app, mode); });
}

}
