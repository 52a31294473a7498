// Hooks that only the test build turns on: WebKitWebDriver sessions and a tray click by signal.
#include "gtk_host_impl.hpp"

#include <glib-unix.h>

#include <csignal>

namespace host {
namespace {

// Ties two outside triggers to the host's ordinary paths: an automation session gets its views
// from make_window, and a signal goes through activate_tray_item. Callbacks receive the Impl as
// their data and run from the main loop, so they may touch GTK.
gboolean on_sigusr1(gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    impl->self->activate_tray_item(impl->options.tray_item_on_sigusr1);
    return G_SOURCE_CONTINUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    static int count = 0;
    WindowSpec spec;
    // Numbered from automation-1 upwards, because make_window refuses a label that is already in
    // use.
    spec.label = "automation-" + std::to_string(++count);
    spec.page = "index.html";
    spec.title = "automation";
    auto id = impl->make_window(spec);
    if (!id) return nullptr;
    return impl->window_by_id(*id)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}

void GtkHost::Impl::add_test_hooks()
{
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    // GLib turns the signal into a loop source, so it first fires after the constructor has set
    // self.
    if (!options.tray_item_on_sigusr1.empty()) g_unix_signal_add(SIGUSR1, on_sigusr1, this);
}

}
