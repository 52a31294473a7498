#pragma once
// The one setup window: opened, or brought to the front when it is open, sized by the text scale.
#include "app/app.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace app {

enum class SetupMode { Plain, AfterInstaller, AfterUpdate };

inline constexpr char const* setup_label = "setup";

// The page address of a mode; the plain mode counts as after-the-installer while the installer's
// marker is a plain file in the config folder.
std::string setup_window_address(SetupMode mode, std::optional<std::filesystem::path> const& config_dir);

struct WindowSize {
    double width;
    double height;
};

// 460 x 676 times the text scale (a TextScaleFactor of 100 to 225 percent, else 100), the height held
// within the primary monitor's logical height when that is known.
WindowSize setup_window_size(std::optional<std::uint32_t> text_scale_factor, std::optional<double> monitor_height);

// Consumes the installer's marker: "setup-after-install", when a plain file, removed, then "setup-offered"
// written empty. Answers whether the marker was there and removed; a failure to write is ignored.
bool check_setup_markers(std::optional<std::filesystem::path> const& config_dir);

// Never on the main thread: it waits for the window to be built there.
void open_setup_window(App& app, SetupMode mode);

// Starts a short thread that calls open_setup_window; a thread that cannot start stops the program.
void setup_window_thread(App& app, SetupMode mode);

}
