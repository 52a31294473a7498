// The tray icon: its picture written as a PNG file in the runtime folder, as the indicator takes only
// icon names, and its menu.
#include "gtk_host_impl.hpp"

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

    auto icon = write_icon_file(spec, m_impl->options.identifier);
    auto const* icon_name = icon ? icon->name.c_str() : "application-x-executable";
    m_impl->indicator = app_indicator_new(spec.id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (m_impl->indicator == nullptr) return std::unexpected(std::string("the tray icon cannot be made"));
    if (icon) app_indicator_set_icon_theme_path(m_impl->indicator, icon->folder.c_str());
    app_indicator_set_title(m_impl->indicator, spec.tooltip.c_str());
    app_indicator_set_menu(m_impl->indicator, GTK_MENU(menu));
    app_indicator_set_status(m_impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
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
