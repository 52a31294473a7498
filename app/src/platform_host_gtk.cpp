/*
 * Builds the GTK host and, only once that has worked, gives it the single-instance claim and the
 * callback for later starts; a failure is returned as text.
 */
#include "app/platform_host.hpp"

#include "host/gtk_host.hpp"

namespace app {

std::expected<std::unique_ptr<host::Host>, std::string> make_platform_host(PlatformHostOptions options,
    host::SingleInstance instance, std::function<void(host::SecondStart)> on_second_start)
{
    auto gtk = host::GtkHost::create({std::move(options.identifier), options.automation, std::move(options.tray_item_on_sigusr1)});
    if (!gtk) return std::unexpected(gtk.error());
    (*gtk)->watch_second_starts(std::move(instance), std::move(on_second_start));
    return std::unique_ptr<host::Host>(std::move(*gtk));
}

}
