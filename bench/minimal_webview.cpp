// The peers of the startup benchmark: the least a WebKitGTK program can be, one window showing a page,
// built with the same libraries as the program, answering WebKitWebDriver like the program does.
//   minimal_webview               a static page
//   minimal_webview <page folder> the program's own built page, read from the folder as it is asked for,
//                                 so that the page's cost is seen apart from the host's; the setup page,
//                                 the one the program opens on a first start. The page finds a bridge
//                                 that never answers, so it draws what it draws in the program before
//                                 the program's first answer, and not its preview for a plain browser
//   minimal_webview <page folder> --two-windows
//                                 the same page in the two windows the program shows under WebDriver: the
//                                 setup window it opens at its start, and the panel page in the window
//                                 that the driver's session asks for
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/render_node.hpp"
#include "host/web_context.hpp"

#include <cstring>
#include <string>

namespace {

char const page[] = "<!doctype html><html lang=en><head><meta charset=UTF-8><title>Launcher panel</title>"
                    "<style>html,body{background:#080707;color:#ece5d8;margin:0}</style></head>"
                    "<body><main><h1>Vashmorrow</h1></main></body></html>";

char const* page_folder = nullptr;
bool two_windows = false;

// The page takes itself for being inside the app when it finds this object; nothing it asks is answered.
char const stand_in_bridge[] = "window.__panel = Object.freeze({ invoke: () => new Promise(() => {}),"
                               " listen: () => new Promise(() => {}) })";

char const* mime_of(std::string const& path)
{
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".svg")) return "image/svg+xml";
    if (path.ends_with(".png")) return "image/png";
    if (path.ends_with(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void serve_file(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    std::string file = std::string(page_folder) + path;
    gchar* bytes = nullptr;
    gsize size = 0;
    if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &bytes, &size, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_of(path));
    g_object_unref(stream);
}

WebKitWebView* open_window(WebKitWebContext* context, char const* address)
{
    auto* content = webkit_user_content_manager_new();
    if (page_folder != nullptr) {
        auto* script = webkit_user_script_new(stand_in_bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", content, "is-controlled-by-automation", TRUE, nullptr));
    g_object_unref(content);
    // Painted as the program paints on this machine, so that the bare page stays the least it can cost.
    if (!host::has_render_node())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    if (address != nullptr)
        webkit_web_view_load_uri(view, address);
    else
        webkit_web_view_load_html(view, page, "http://localhost/");
    return view;
}

WebKitWebView* create_view(WebKitAutomationSession*, gpointer context)
{
    auto* web_context = static_cast<WebKitWebContext*>(context);
    if (page_folder == nullptr) return open_window(web_context, nullptr);
    if (two_windows) return open_window(web_context, "app://localhost/index.html");
    return open_window(web_context, "app://localhost/index.html?screen=setup");
}

gboolean open_setup_window(gpointer context)
{
    open_window(static_cast<WebKitWebContext*>(context), "app://localhost/index.html?screen=setup");
    return G_SOURCE_REMOVE;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer context)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_view), context);
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    // WebKitWebDriver passes its own "--automation" after the program's arguments.
    if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0) page_folder = argv[1];
    two_windows = page_folder != nullptr && argc > 2 && std::strcmp(argv[2], "--two-windows") == 0;
    auto* context = host::new_web_context();
    if (page_folder != nullptr) {
        webkit_web_context_register_uri_scheme(context, "app", serve_file, nullptr, nullptr);
        auto* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "app");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    }
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), context);
    // The program opens its setup window as soon as its loop runs, before the driver's session is there.
    if (two_windows) g_idle_add(open_setup_window, context);
    gtk_main();
}
