// The tray icon: its picture written as a PNG file in the runtime folder, as the indicator takes only
// icon names, and its menu.
#include "gtk_host_impl.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

namespace host {
namespace {

void on_tray_item(GtkMenuItem* item, gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    auto const* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "panel-item-id"));
    if (id != nullptr && impl->on_tray_menu) impl->on_tray_menu(id);
}

struct IconFile {
    std::string name;
    std::string folder;
};

// A picture that cannot be saved leaves the icon without it.
std::optional<IconFile> write_icon_file(TraySpec const& spec, std::string const& identifier)
{
    if (!spec.rgba || spec.side <= 0 || spec.rgba->size() != static_cast<std::size_t>(spec.side) * spec.side * 4)
        return std::nullopt;
    auto dir = runtime_folder(identifier);
    auto* pixbuf = gdk_pixbuf_new_from_data(spec.rgba->data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.side, spec.side,
        spec.side * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return std::nullopt;
    auto name = spec.id + "-tray-" + std::to_string(spec.side);
    auto file = (dir / (name + ".png")).string();
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    return IconFile {name, dir.string()};
}

struct TrayIcon {
    std::string id;
    std::string tooltip;
    std::optional<IconFile> icon;
};

AppIndicator* make_indicator(TrayIcon const& tray, GtkWidget* menu)
{
    auto const* icon_name = tray.icon ? tray.icon->name.c_str() : "application-x-executable";
    auto* indicator = app_indicator_new(tray.id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return nullptr;
    if (tray.icon) app_indicator_set_icon_theme_path(indicator, tray.icon->folder.c_str());
    app_indicator_set_title(indicator, tray.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return indicator;
}

// Whether the session bus has an address the process knows without asking anyone: the tray is then
// reached over a local socket at once.
bool session_bus_known()
{
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    char const* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

}

std::expected<void, std::string> GtkHost::create_tray(TraySpec spec)
{
    auto* menu = gtk_menu_new();
    for (auto const& item : spec.items) {
        auto* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        g_object_set_data_full(G_OBJECT(widget), "panel-item-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_tray_item), m_impl.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
        m_impl->tray_items[item.id] = widget;
    }
    m_impl->on_tray_menu = std::move(spec.on_menu);
    m_impl->tray_menu = GTK_WIDGET(g_object_ref_sink(menu));

    TrayIcon tray {spec.id, spec.tooltip, write_icon_file(spec, m_impl->options.identifier)};
    if (!session_bus_known()) {
        // The indicator would look for a bus by starting dbus-launch, several times and waiting each
        // time, on this thread, before any window could show. GLib's own asynchronous call starts it on
        // the calling thread too, so the search runs on a thread of its own, and the icon follows when
        // it finds one. Without a session bus no tray host can be reached: the icon simply does not show.
        auto* impl = m_impl.get();
        auto search = [impl, tray = std::move(tray)] {
            GError* error = nullptr;
            auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (bus == nullptr) {
                g_error_free(error);
                return;
            }
            impl->post([impl, bus, tray] {
                impl->session_bus = bus;
                impl->indicator = make_indicator(tray, impl->tray_menu);
            });
        };
        try {
            std::thread(std::move(search)).detach();
        } catch (std::system_error const&) {
            // No thread to search with: the program goes on without the icon, as without a bus.
        }
        return {};
    }
    m_impl->indicator = make_indicator(tray, m_impl->tray_menu);
    if (m_impl->indicator == nullptr) return std::unexpected(std::string("the tray icon cannot be made"));
    return {};
}

bool GtkHost::activate_tray_item(std::string const& id)
{
    auto it = m_impl->tray_items.find(id);
    if (it == m_impl->tray_items.end()) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
    return true;
}

}
