// The peer of the startup benchmark: the least a WebKitGTK program can be, one window showing a static
// page, built with the same libraries as the program. It answers WebKitWebDriver like the program does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

char const page[] = "<!doctype html><html lang=en><head><meta charset=UTF-8><title>Launcher panel</title>"
                    "<style>html,body{background:#080707;color:#ece5d8;margin:0}</style></head>"
                    "<body><main><h1>Vashmorrow</h1></main></body></html>";

WebKitWebView* create_view(WebKitAutomationSession*, gpointer context)
{
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "is-controlled-by-automation", TRUE, nullptr));
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view, page, "http://localhost/");
    return view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer context)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_view), context);
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    auto* context = webkit_web_context_new();
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), context);
    gtk_main();
}
