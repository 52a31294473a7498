/*
 * Supplies the tray's menu and pictures, and answers a menu choice or a second start by opening
 * the setup window or ending the program.
 */
#include "app/tray.hpp"

#include "app/log.hpp"
#include "app/setup_window.hpp"
#include "carried_tray_pictures.hpp"

namespace app {

// The ids must match those compared in on_tray_menu_event, which ignores others.
std::vector<host::TrayItem> tray_menu_items()
{
    return {{"setup", "Game setup", true}, {"quit", "Quit", true}};
}

// Picks the smallest side that is not below the wanted size: 17 gives 20, and 41 or more gives 48.
int tray_picture_side(int small_icon_size)
{
    for (int side : {16, 20, 24, 32, 40})
        if (small_icon_size <= side) return side;
    return 48;
}

std::string_view tray_picture(int side)
{
    switch (side) {
    case 16: return tray_pictures::tray_16();
    case 20: return tray_pictures::tray_20();
    case 24: return tray_pictures::tray_24();
    case 32: return tray_pictures::tray_32();
    case 40: return tray_pictures::tray_40();
    case 48: return tray_pictures::tray_48();
    default: return {};
    }
}

void on_tray_menu_event(App& app, std::string const& id)
{
    if (id == "setup") setup_window_thread(app, SetupMode::Plain);
    else if (id == "quit") app.host.exit(0);
}

void on_second_start(App& app, host::SecondStart const&)
{
    log("panel_app_lib::tray")->info("app: started a second time, the setup window opens");
    setup_window_thread(app, SetupMode::Plain);
}

}
