#include "app/tray.hpp"

#include "app/log.hpp"
#include "app/setup_window.hpp"

namespace app {

std::vector<host::TrayItem> tray_menu_items()
{
    return {{"setup", "Game setup", true}, {"quit", "Quit", true}};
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
