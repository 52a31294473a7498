#pragma once
// The start of the dock: the panel's sizes from the user's text scale, the window the dock follows, and
// the thread "dock" that keeps the panel beside it.
#include "app/app.hpp"
#include "dock/types.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace app {

// What the dock is told besides its target; sizes are logical pixels that the dock scales by the
// monitor's DPI, the gap alone not by the text.
struct DockSettings {
    std::chrono::seconds recheck_interval {1};
    std::chrono::seconds release_when_attached {600};
    std::chrono::seconds release_when_gone {30};
    std::int32_t panel_width = 420;
    std::int32_t gap = 8;
    std::int32_t tab_width = 28;
    std::int32_t tab_height = 140;
};

// The text scale from the system's TextScaleFactor in percent: 100 to 225 give 1 to 2.25, anything else
// (or nothing) gives 1.
double text_scale(std::optional<std::uint32_t> factor);

// The sizes for a text scale; a scale that is not a positive finite number counts as 1, the rest is held
// between 1 and 2.25.
DockSettings dock_settings(double text_scale);

// The window the dock follows: a program named by DOCK_TARGET_PROCESS (trimmed, lower-cased; with
// DOCK_TARGET_TITLE likewise, and a smaller least size), else the launcher's own window. Each value is
// as read strictly: nothing when unset or not valid Unicode.
dock::DockTarget dock_target(std::optional<std::string> const& process, std::optional<std::string> const& title);

// The target from DOCK_TARGET_PROCESS and DOCK_TARGET_TITLE as the environment holds them now.
dock::DockTarget dock_target_from_environment();

// The info record for a text scale above 1 ("panel: text is set to 125%, the panel is 525 px wide").
std::optional<std::string> text_scale_record(double text_scale, DockSettings const& settings);

// What the follower takes: the target with the settings.
dock::DockConfig dock_config(dock::DockTarget target, DockSettings const& settings);

// Starts the thread "dock" with its own handle on the panel's state; the error of a thread that cannot
// be started is the hook's.
std::expected<void, std::string> start_dock(App& app);

}
