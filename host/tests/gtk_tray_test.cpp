// The tray without a session bus the process knows: the search for one (dbus-launch, here a stand-in that
// waits until the test lets it go) must not hold the main thread, and the menu still answers. The exit
// code is the verdict.
#include "host/gtk_host.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool wait_for(std::function<bool()> const& condition)
{
    // Generous: the machine may be loaded; a result comes as soon as the condition holds.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int fail(char const* text)
{
    std::fprintf(stderr, "gtk_tray_test: %s\n", text);
    std::fflush(stderr);
    std::_Exit(1);
}

}

int main()
{
    auto folder = fs::temp_directory_path() / ("gtk-tray-test-" + std::to_string(::getpid()));
    fs::create_directories(folder / "run");
    {
        std::ofstream script(folder / "dbus-launch");
        script << "#!/bin/sh\ntouch \"" << (folder / "started").string() << "\"\n"
               << "while [ ! -e \"" << (folder / "release").string() << "\" ]; do sleep 0.01; done\nexit 1\n";
    }
    fs::permissions(folder / "dbus-launch", fs::perms::owner_all);
    ::setenv("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);

    auto created = host::GtkHost::create({"org.example.traytest", false, ""});
    if (!created) return fail("no display");
    auto& host = **created;

    std::atomic<bool> returned = false;
    std::atomic<bool> returned_first = false;
    std::thread watchdog([&] {
        wait_for([&] { return fs::exists(folder / "started"); });
        returned_first = wait_for([&] { return returned.load(); });
        std::ofstream(folder / "release") << "go";
    });

    std::string chosen;
    host::TraySpec spec;
    spec.id = "main";
    spec.tooltip = "Tray test";
    spec.items = {{"quit", "Quit", true}};
    spec.on_menu = [&](std::string const& id) { chosen = id; };
    auto made = host.create_tray(std::move(spec));
    returned = true;
    watchdog.join();
    if (!made) return fail("the tray was refused");
    if (!returned_first) return fail("the search for a session bus held the main thread");
    if (!host.activate_tray_item("quit") || chosen != "quit") return fail("the menu did not answer");
    fs::remove_all(folder);
    std::puts("the tray's search for a bus left the main thread free, and its menu answered");
    std::fflush(stdout);
    std::_Exit(0);
}
