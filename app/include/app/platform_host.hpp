#pragma once
// The one piece of the program that each system provides: its host, the windows with their web view, the
// tray and the event loop. Linux has GTK with WebKitGTK; a Windows backend provides the same function.
#include "host/host.hpp"
#include "host/single_instance.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace app {

struct PlatformHostOptions {
    std::string identifier;
    // Test builds only: lets a WebDriver drive the windows.
    bool automation = false;
    // Test builds only: SIGUSR1 chooses this tray menu item, as a click on it would.
    std::string tray_item_on_sigusr1;
};

// The host, which from now on hands every later start that `instance` (the primary) takes to
// on_second_start on the main thread.
std::expected<std::unique_ptr<host::Host>, std::string> make_platform_host(PlatformHostOptions options,
    host::SingleInstance instance, std::function<void(host::SecondStart)> on_second_start);

}
