#pragma once
// The tray menu and the second start: the two ways the player reaches the app without a window.
#include "app/app.hpp"
#include "host/single_instance.hpp"

#include <string>
#include <vector>

namespace app {

// The menu, in order: "setup" ("Game setup") and "quit" ("Quit").
std::vector<host::TrayItem> tray_menu_items();

// By the item's id, compared byte for byte: "setup" opens the setup window, "quit" ends the program with
// code 0, anything else does nothing.
void on_tray_menu_event(App& app, std::string const& id);

// A later start of the program, whatever its arguments: the setup window opens.
void on_second_start(App& app, host::SecondStart const& start);

}
