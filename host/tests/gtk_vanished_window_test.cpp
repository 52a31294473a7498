// A window of the program destroyed by another client: a redraw made before GTK hears of it (a pixmap
// like the window, drawn, then copied into the window) leaves the program running, also after a GDK
// trap came and went. Errors about other clients' windows still reach GDK: a trap still sees them, and
// one nobody trapped still ends the program, which a second run of this test checks. The exit code is
// the verdict.
#include "host/gtk_host.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int fail(char const* text)
{
    std::fprintf(stderr, "gtk_vanished_window_test: %s\n", text);
    return 1;
}

// A window of another client's that is gone.
Window gone_foreign_window(Display* other)
{
    Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(other, window);
    XSync(other, False);
    return window;
}

}

int main(int argc, char** argv)
{
    auto created = host::GtkHost::create({"org.example.vanishtest", false, ""});
    if (!created) return fail("no display");
    Display* ours = gdk_x11_get_default_xdisplay();
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) return fail("no second connection");

    if (argc > 1 && std::string(argv[1]) == "untrapped") {
        XMapWindow(ours, gone_foreign_window(other));
        XSync(ours, False);
        return 0; // GDK ended the program before this
    }

    // A trap first: GDK's own handler stands in for the program's while it is pushed, and the redraw
    // below finds the program's handler back in place.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XMapWindow(ours, gone_foreign_window(other));
    if (gdk_x11_display_error_trap_pop(gdk_display_get_default()) != BadWindow)
        return fail("a trapped error about another client's window did not reach the trap");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
    GdkWindow* native = gtk_widget_get_window(window);
    XSync(ours, False);
    XDestroyWindow(other, gdk_x11_window_get_xid(native));
    XSync(other, False);
    {
        cairo_surface_t* frame = gdk_window_create_similar_surface(native, CAIRO_CONTENT_COLOR, 50, 50);
        cairo_t* drawing = cairo_create(frame);
        cairo_set_source_rgb(drawing, 1, 0, 0);
        cairo_paint(drawing);
        cairo_destroy(drawing);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        cairo_t* copy = gdk_cairo_create(native);
        G_GNUC_END_IGNORE_DEPRECATIONS
        cairo_set_source_surface(copy, frame, 0, 0);
        cairo_paint(copy);
        cairo_destroy(copy);
        cairo_surface_destroy(frame);
    }
    XSync(ours, False);
    while (gtk_events_pending()) gtk_main_iteration();

    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    gchar* child[] = {argv[0], const_cast<gchar*>("untrapped"), nullptr};
    if (!g_spawn_sync(nullptr, child, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, nullptr))
        return fail("the second run could not start");
    bool const ended = !g_spawn_check_wait_status(status, nullptr) && std::string(err).find("BadWindow") != std::string::npos;
    g_free(out);
    g_free(err);
    if (!ended) return fail("an untrapped error about another client's window did not end the program");
    XCloseDisplay(other);
    std::puts("gtk_vanished_window_test: the program outlived its window; other clients' errors still reach GDK");
    return 0;
}
