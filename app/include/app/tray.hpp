#pragma once
// The tray menu and the second start: the two ways the player reaches the app without a window.
#include "app/app.hpp"
#include "host/single_instance.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The menu, in order: "setup" ("Game setup") and "quit" ("Quit").
std::vector<host::TrayItem> tray_menu_items();

// Which carried tray picture suits the size the system shows small icons at: below 17 the one drawn for
// 16 pixels, below 21 for 20, below 25 for 24, below 33 for 32, below 41 for 40, else for 48.
int tray_picture_side(int small_icon_size);
// The carried picture drawn for that side (raw RGBA, side x side x 4 bytes); empty for another side.
std::string_view tray_picture(int side);

// By the item's id, compared byte for byte: "setup" opens the setup window, "quit" ends the program with
// code 0, anything else does nothing.
void on_tray_menu_event(App& app, std::string const& id);

// A later start of the program, whatever its arguments: the setup window opens.
void on_second_start(App& app, host::SecondStart const& start);

}
