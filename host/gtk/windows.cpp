// Window bookkeeping: labelled windows, each with one web view that stays on the app's own page.
#include "gtk_host_impl.hpp"

#include "host/render_node.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <random>

namespace host {
namespace {

// Builds each window with its web view, keeps both in a locked map, and carries out the host's
// window calls on them. make_window runs on the main thread and enters the window in the map;
// on_window_destroyed takes it out again, whoever caused the destruction. Callers on other threads
// hold only an id: each operation moves to the main thread first and looks the id up there, so a
// window that has gone is noticed before its widgets are touched. Calls with a result wait for it,
// while placing and hiding are posted and return at once.
std::string new_token()
{
    std::random_device device;
    std::string token;
    static constexpr char digits[] = "0123456789abcdef";
    // Each draw keeps four bits, so the 32 digits carry 128 bits.
    for (int i = 0; i < 32; ++i) token += digits[device() % 16];
    return token;
}

// TRUE tells WebKit the decision has been made here, FALSE leaves it to WebKit. A navigation
// elsewhere is ignored, so the current page simply stays.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (on_app_origin(uri)) return FALSE; // WebKit's own handling: load it
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // the page never opens windows of its own
}

// Returning TRUE stops GTK's default answer to a delete-event, which is to destroy the window. A
// panel therefore survives a close request, including WindowOp::Close; WindowOp::Destroy sends no
// such event and still works.
gboolean refuse_close(GtkWidget*, GdkEvent*, gpointer)
{
    return TRUE;
}

// Set before the window is realized: the window manager reads these when it first maps the window.
// It stays resizable for GTK's sake: a window GTK holds at a fixed size refuses the dock's narrow tab.
void make_panel(GtkWindow* window)
{
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    g_signal_connect(window, "delete-event", G_CALLBACK(refuse_close), nullptr);
}

// The shared pointer taken under the lock keeps the Window alive after its map entry is erased, so
// the content manager is released with the lock free. Code that still holds the Window then has
// the struct but no live widgets, which is why callers look a window up again for each operation.
void on_window_destroyed(GtkWidget* widget, gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    std::shared_ptr<Window> gone;
    {
        std::lock_guard lock(impl->windows_lock);
        for (auto it = impl->windows.begin(); it != impl->windows.end(); ++it) {
            if (it->second->window == widget) {
                gone = it->second;
                impl->windows.erase(it);
                break;
            }
        }
    }
    if (gone && gone->content) g_object_unref(gone->content);
}

}

std::shared_ptr<Window> GtkHost::Impl::window_by_id(WindowId id)
{
    std::lock_guard lock(windows_lock);
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> GtkHost::Impl::window_by_label(std::string const& label)
{
    std::lock_guard lock(windows_lock);
    for (auto const& [id, window] : windows)
        if (window->label == label) return window;
    return nullptr;
}

std::shared_ptr<Window> GtkHost::Impl::window_by_content(WebKitUserContentManager* content)
{
    std::lock_guard lock(windows_lock);
    for (auto const& [id, window] : windows)
        if (window->content == content) return window;
    return nullptr;
}

// Main thread only: the label check and the later insertion take the lock separately, and no other
// window can slip in between because insertions happen on this one thread.
std::expected<WindowId, std::string> GtkHost::Impl::make_window(WindowSpec const& spec)
{
    if (window_by_label(spec.label)) return std::unexpected("a window labelled " + spec.label + " exists");

    auto window = std::make_shared<Window>();
    window->label = spec.label;
    window->token = new_token();
    window->content = webkit_user_content_manager_new();
    // The token must be set by now, as add_bridge writes it into the script's text. The script
    // must also be in place before the page loads, since it is injected at document start.
    add_bridge(*window);

    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
        window->content, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    // Channels go from 0-255 to GDK's 0-1, so 51 becomes 0.2. View and window get the same colour.
    GdkRGBA background {spec.background.r / 255.0, spec.background.g / 255.0, spec.background.b / 255.0,
        spec.background.a / 255.0};
    webkit_web_view_set_background_color(window->view, &background);
    // Looked up once, at the first window, and kept for the life of the process.
    static bool const gpu = has_render_node();
    if (!gpu)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window->view),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(window->view, "create", G_CALLBACK(on_create), this);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window->window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window->window), static_cast<int>(std::lround(spec.width)),
        static_cast<int>(std::lround(spec.height)));
    gtk_widget_override_background_color(window->window, GTK_STATE_FLAG_NORMAL, &background);
    if (spec.kind == WindowKind::Panel) make_panel(GTK_WINDOW(window->window));
    // The view starts with a floating reference, which the container takes over, so destroying the
    // window also lets go of the view.
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    gtk_widget_show(GTK_WIDGET(window->view));

    {
        std::lock_guard lock(windows_lock);
        // Ids count up from 1 and are not handed out again, so a stale id finds nothing rather
        // than a newer window.
        window->id = next_id++;
        windows.emplace(window->id, window);
    }
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), this);

    // Loading comes after the map entry because take_message refuses commands from a content
    // manager it cannot find there.
    webkit_web_view_load_uri(window->view, (std::string(app_origin) + spec.page).c_str());
    // A panel stays hidden even when the spec says visible; place_window shows it once it has a
    // position.
    if (spec.visible && spec.kind != WindowKind::Panel) {
        gtk_window_set_focus_on_map(GTK_WINDOW(window->window), spec.focused);
        gtk_widget_show(window->window);
    }
    return window->id;
}

std::expected<WindowId, std::string> GtkHost::create_window(WindowSpec const& spec)
{
    return m_impl->call_on_main<std::expected<WindowId, std::string>>([this, spec] { return m_impl->make_window(spec); });
}

// Needs only the map's lock and no GTK call, so it answers on the calling thread. The id is fixed
// before the window enters the map.
std::optional<WindowId> GtkHost::find_window(std::string const& label)
{
    auto window = m_impl->window_by_label(label);
    if (!window) return std::nullopt;
    return window->id;
}

std::expected<void, std::string> GtkHost::window_op(WindowId id, WindowOp op)
{
    return m_impl->call_on_main<std::expected<void, std::string>>([this, id, op]() -> std::expected<void, std::string> {
        auto window = m_impl->window_by_id(id);
        if (!window) return std::unexpected(std::string("the window is gone"));
        auto* widget = window->window;
        switch (op) {
        case WindowOp::Unminimize: gtk_window_deiconify(GTK_WINDOW(widget)); break;
        case WindowOp::Show: gtk_widget_show(widget); break;
        case WindowOp::Focus: gtk_window_present(GTK_WINDOW(widget)); break;
        case WindowOp::Close: gtk_window_close(GTK_WINDOW(widget)); break;
        case WindowOp::Destroy: gtk_widget_destroy(widget); break;
        }
        return {};
    });
}

std::expected<std::uint64_t, std::string> GtkHost::native_handle(WindowId id)
{
    return m_impl->call_on_main<std::expected<std::uint64_t, std::string>>(
        [this, id]() -> std::expected<std::uint64_t, std::string> {
            auto window = m_impl->window_by_id(id);
            if (!window) return std::unexpected(std::string("the window is gone"));
            // A window not yet shown has no native window; realizing it creates one without
            // mapping it, so a hidden panel can give its handle too.
            gtk_widget_realize(window->window);
            auto* native = gtk_widget_get_window(window->window);
#ifdef GDK_WINDOWING_X11
            if (native != nullptr && GDK_IS_X11_WINDOW(native)) return static_cast<std::uint64_t>(gdk_x11_window_get_xid(native));
#endif
            (void)native;
            return std::unexpected(std::string("the window has no X11 window"));
        });
}

// Returns before the move happens, and an id whose window has gone by then is skipped silently.
// Posts run in order, so of several placements the last one wins.
void GtkHost::place_window(WindowId id, WindowPlace place)
{
    m_impl->post([impl = m_impl.get(), id, place] {
        auto window = impl->window_by_id(id);
        if (!window) return;
        auto* widget = GTK_WINDOW(window->window);
        // The place is in the screen's pixels; GTK counts in its own, each as many of the screen's as the
        // window's scale.
        int const scale = std::max(gtk_widget_get_scale_factor(window->window), 1);
        // At scale 2, an x of 101 becomes 50 and a width of 300 becomes 150. A width of 1 would
        // divide to 0, which GTK does not accept as a size, hence the floor of 1 on the next line.
        gtk_window_move(widget, place.x / scale, place.y / scale);
        gtk_window_resize(widget, std::max(place.width / scale, 1), std::max(place.height / scale, 1));
        gtk_window_set_keep_above(widget, place.keep_above);
        // Shown last, so that the window first appears with its new place and size.
        if (!gtk_widget_get_visible(window->window)) gtk_widget_show(window->window);
    });
}

// The window stays in the map with its page loaded, and a later place_window shows it again.
void GtkHost::hide_window(WindowId id)
{
    m_impl->post([impl = m_impl.get(), id] {
        if (auto window = impl->window_by_id(id)) gtk_widget_hide(window->window);
    });
}

std::optional<double> GtkHost::primary_monitor_logical_height()
{
    return m_impl->call_on_main<std::optional<double>>([]() -> std::optional<double> {
        auto* display = gdk_display_get_default();
        if (display == nullptr) return std::nullopt;
        auto* monitor = gdk_display_get_primary_monitor(display);
        // A display may name no primary monitor; the first one stands in, and only a display
        // without monitors gives no height.
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle geometry {};
        gdk_monitor_get_geometry(monitor, &geometry); // already in logical pixels
        return static_cast<double>(geometry.height);
    });
}

}
