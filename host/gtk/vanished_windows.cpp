// Windows of ours that another program destroyed. Any client may destroy any window on an X display (a
// window manager, xkill), and GTK and WebKit go on drawing into it until the news reaches them: the
// server refuses each such request, and the pixmaps and pictures a redraw makes from the window are
// refused with it. GDK ends the program on any error it did not ask to be told of, so one redraw in that
// gap ended the whole program where the dock would only have made the panel again.
#include "gtk_host_impl.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/render.h>
#include <gdk/gdkx.h>
#endif

#include <cstdint>

namespace host {

#ifdef GDK_WINDOWING_X11
namespace {

XErrorHandler gdk_handler = nullptr;
Display* gdk_xdisplay = nullptr;
// Every resource a connection makes has an id in the range the server gave that connection.
std::uint32_t our_id_base = 0;
std::uint32_t our_id_mask = 0;
int render_bad_picture = -1;

bool made_by_us(Display* display, XID id)
{
    return display == gdk_xdisplay && (id & ~XID {our_id_mask}) == our_id_base;
}

// The errors a redraw into a vanished window brings: the window, then the pixmap and picture made from it.
bool names_a_missing_resource(int code)
{
    return code == BadWindow || code == BadDrawable || code == BadPixmap || code == render_bad_picture;
}

int on_x_error(Display* display, XErrorEvent* error)
{
    // Errors about another client's resources, and every other kind, are GDK's to judge as before; so is
    // every error while GDK listens for them itself (its traps put its own handler in place of this one).
    if (names_a_missing_resource(error->error_code) && made_by_us(display, error->resourceid)) return 0;
    return gdk_handler(display, error);
}

}
#endif

void outlive_vanished_windows()
{
#ifdef GDK_WINDOWING_X11
    auto* display = gdk_display_get_default();
    if (gdk_handler != nullptr || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    gdk_xdisplay = gdk_x11_display_get_xdisplay(display);
    xcb_setup_t const* setup = xcb_get_setup(XGetXCBConnection(gdk_xdisplay));
    our_id_base = setup->resource_id_base;
    our_id_mask = setup->resource_id_mask;
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (XQueryExtension(gdk_xdisplay, "RENDER", &opcode, &first_event, &first_error))
        render_bad_picture = first_error + BadPicture;
    gdk_handler = XSetErrorHandler(on_x_error);
#endif
}

}
