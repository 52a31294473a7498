/*
 * Starts the thread that docks the panel to another program's window. start_dock reads the text
 * scale and the target from the environment, turns them into pixel sizes and a dock config, and
 * gives that config and a PanelDockHost to a thread named "dock", which enters the platform's
 * run_dock. A target or scale that can't be used falls back to a default; only a thread that can't
 * be started is reported as an error.
 */
#include "app/dock_start.hpp"

#include "app/log.hpp"
#include "app/panel.hpp"
#include "app/threads.hpp"
#include "dock/placement.hpp"
#include "text/unicode.hpp"
#include "os/display.hpp"
#include "os/environment.hpp"

#ifdef _WIN32
#include "dock/win.hpp"
#else
#include "dock/x11.hpp"
#endif

#include <algorithm>
#include <cmath>
#include <memory>

namespace app {
namespace {

// The thread library's usual stack: the follower needs no more.
constexpr std::size_t dock_thread_stack = 2 * 1024 * 1024;

void run_dock_thread(dock::DockConfig config, std::unique_ptr<PanelDockHost> host)
{
    auto logger = log("panel_dock::follow");
    dock::LogFn records = [logger](dock::LogLevel level, std::string const& text) {
        if (level == dock::LogLevel::Warn) logger->warn("{}", text);
        else logger->info("{}", text);
    };
#ifdef _WIN32
    // Win32 windows may be moved from any thread: the dock places the panel itself.
    dock::win::run_dock(std::move(config), std::move(host), std::move(records));
#else
    // Taken before the host is moved below. Moving a unique_ptr leaves the object where it is, so
    // the pointer holds for as long as run_dock keeps the host, and the actions must not be called
    // after that.
    auto* panel = host.get();
    dock::x11::PanelActions actions {
        [panel](dock::WindowId window, dock::Rect rect, bool keep_above) { panel->place(window, rect, keep_above); },
        [panel](dock::WindowId window) { panel->hide(window); },
    };
    dock::x11::run_dock(std::move(config), std::move(host), std::move(actions), std::move(records));
#endif
}

}

// Turns a percentage into a factor: 150 gives 1.5. A value outside 100 to 225 is dropped and not
// clamped, so 250 gives 1.0 and not 2.25.
double text_scale(std::optional<std::uint32_t> factor)
{
    if (!factor || *factor < 100 || *factor > 225) return 1.0;
    return *factor / 100.0;
}

DockSettings dock_settings(double scale)
{
    // Infinity, NaN, zero and negative scales become 1.0. The rest are clamped, so 0.5 gives 1.0
    // and 3.0 gives 2.25.
    double const f = std::isfinite(scale) && scale > 0 ? std::clamp(scale, 1.0, 2.25) : 1.0;
    DockSettings settings;
    settings.panel_width = dock::px(420, f);
    settings.tab_width = dock::px(28, f);
    settings.tab_height = dock::px(140, f);
    return settings;
}

// The process name decides: when it is missing or blank the whole default target is used and a
// title given alone is ignored. Both texts are trimmed and lower-cased before they are stored.
dock::DockTarget dock_target(std::optional<std::string> const& process, std::optional<std::string> const& title)
{
    auto const name = process ? text::trim(*process) : std::string_view();
    if (name.empty()) return dock::default_dock_target();
    dock::DockTarget target;
    target.processes = {text::to_lower(name)};
    if (auto const words = title ? text::trim(*title) : std::string_view(); !words.empty())
        target.title = text::to_lower(words);
    target.min_width = 200;
    target.min_height = 150;
    return target;
}

dock::DockTarget dock_target_from_environment()
{
    return dock_target(os::environment_text("DOCK_TARGET_PROCESS"), os::environment_text("DOCK_TARGET_TITLE"));
}

std::optional<std::string> text_scale_record(double scale, DockSettings const& settings)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives no
    // record.
    if (!(scale > 1.0)) return std::nullopt;
    // Whole percent: 1.1 × 100 is 110.00000000000001 in binary, and the record says 110.
    return "panel: text is set to " + std::to_string(std::llround(scale * 100)) + "%, the panel is "
        + std::to_string(settings.panel_width) + " px wide";
}

dock::DockConfig dock_config(dock::DockTarget target, DockSettings const& settings)
{
    dock::DockConfig config;
    config.target = std::move(target);
    config.scan_interval = settings.recheck_interval;
    config.release_when_hidden = settings.release_when_attached;
    config.release_when_gone = settings.release_when_gone;
    config.panel_width = settings.panel_width;
    config.gap = settings.gap;
    config.tab_width = settings.tab_width;
    config.tab_height = settings.tab_height;
    return config;
}

std::expected<void, std::string> start_dock(App& app)
{
    auto state = app.panel;
    double const scale = text_scale(os::text_scale_factor());
    auto target = dock_target_from_environment();
    DockSettings const settings = dock_settings(scale);
    if (auto record = text_scale_record(scale, settings)) log("panel_app_lib")->info("{}", *record);

    // The body holds the host in a shared pointer only because std::function must be copyable.
    auto host = std::make_shared<std::unique_ptr<PanelDockHost>>(std::make_unique<PanelDockHost>(app, state));
    // The body moves the host out of the shared pointer, so it can run only once: a second run
    // would hand run_dock_thread a null host. The lambda is mutable because it also moves its
    // config away.
    auto started = start_named_thread("dock", dock_thread_stack,
        [config = dock_config(std::move(target), settings), host]() mutable { run_dock_thread(std::move(config), std::move(*host)); });
    if (!started) return std::unexpected("failed to spawn thread: " + started.error());
    return {};
}

}
