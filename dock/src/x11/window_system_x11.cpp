// The desktop as an EWMH window manager describes it on the root window and on each client window.
#include "x11_desktop.hpp"

#include "os/environment.hpp"
#include "os/processes.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace dock::x11 {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr std::uint32_t any_desktop = 0xFFFFFFFF;
// Sent by a pager: the window manager obeys it as a user's own wish, with no focus-stealing checks.
constexpr std::uint32_t source_pager = 2;
constexpr std::uint32_t state_remove = 0;

xcb_window_t xid(WindowId w)
{
    return static_cast<xcb_window_t>(w);
}

// GTK draws its windows GDK_SCALE times larger in the X server's pixels, read as GTK reads it (a whole
// number, anything else counting as 1). That is what Windows does at that many times 96 DPI.
std::uint32_t gtk_window_scale()
{
    auto text = os::environment_text("GDK_SCALE");
    long const scale = text ? std::atol(text->c_str()) : 1;
    return scale >= 1 && scale <= 8 ? static_cast<std::uint32_t>(scale) : 1;
}

}

X11Desktop::X11Desktop(xcb_connection_t* connection, xcb_window_t root, PanelActions actions)
    : m_connection(connection), m_root(root), m_replies(connection, root), m_actions(std::move(actions)),
      m_dpi(96 * gtk_window_scale())
{
}

xcb_atom_t X11Desktop::atom(std::string_view name)
{
    if (auto it = m_atoms.find(name); it != m_atoms.end()) return it->second;
    auto cookie = xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    m_atoms.emplace(std::string(name), value);
    return value;
}

std::vector<std::uint32_t> X11Desktop::cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    auto value = m_replies.property(w, property, type, 4096);
    if (!value || value->format != 32 || value->type != type) return {};
    std::vector<std::uint32_t> values(value->bytes.size() / 4);
    if (!values.empty()) // an empty property has no bytes to copy, and memcpy takes no null pointer
        std::memcpy(values.data(), value->bytes.data(), values.size() * 4);
    return values;
}

std::vector<xcb_window_t> X11Desktop::client_list()
{
    return cardinals(m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
}

std::vector<WindowId> X11Desktop::top_level_windows()
{
    auto stacking = client_list(); // bottom to top
    return {stacking.rbegin(), stacking.rend()};
}

WindowId X11Desktop::top_window()
{
    m_walk = top_level_windows();
    return m_walk.empty() ? 0 : m_walk.front();
}

WindowId X11Desktop::window_below(WindowId w)
{
    auto it = std::find(m_walk.begin(), m_walk.end(), w);
    if (it == m_walk.end() || ++it == m_walk.end()) return 0;
    return *it;
}

std::string X11Desktop::title(WindowId w)
{
    for (auto [property, type] : {std::pair {atom("_NET_WM_NAME"), atom("UTF8_STRING")},
             std::pair {xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_ANY)}}) {
        auto value = m_replies.property(xid(w), property, type, 1024);
        if (!value || value->format != 8 || value->type == XCB_ATOM_NONE) continue;
        return text::utf8_lossy(value->bytes);
    }
    return {};
}

std::string X11Desktop::class_name(WindowId w)
{
    auto value = m_replies.property(xid(w), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    if (!value || value->format != 8) return {};
    std::string_view both(value->bytes);
    // Instance name, then class name, each ended by a NUL.
    auto cut = both.find('\0');
    if (cut == std::string_view::npos) return {};
    auto name = both.substr(cut + 1);
    return text::utf8_lossy(name.substr(0, name.find('\0')));
}

bool X11Desktop::is_window(WindowId w)
{
    if (w == 0) return false;
    return m_replies.map_state(xid(w)).has_value();
}

std::vector<xcb_atom_t> X11Desktop::wm_state(WindowId w)
{
    return cardinals(xid(w), atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
}

bool X11Desktop::has_state(WindowId w, std::string_view state)
{
    auto states = wm_state(w);
    return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

// A minimised window is unmapped by the window manager, yet still counts as shown, as an iconic window
// does on Windows.
bool X11Desktop::is_visible(WindowId w)
{
    if (w == 0) return false;
    auto const map_state = m_replies.map_state(xid(w));
    if (!map_state) return false;
    if (*map_state == XCB_MAP_STATE_VIEWABLE) return true;
    return !m_panels.contains(w) && has_state(w, "_NET_WM_STATE_HIDDEN");
}

// The nearest thing X11 has to a cloaked window: one that lives on another virtual desktop.
std::optional<bool> X11Desktop::cloaked(WindowId w)
{
    auto desktop = cardinals(xid(w), atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    auto current = cardinals(m_root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    if (desktop.empty() || current.empty()) return false;
    return desktop[0] != any_desktop && desktop[0] != current[0];
}

bool X11Desktop::is_minimised(WindowId w)
{
    return has_state(w, "_NET_WM_STATE_HIDDEN");
}

bool X11Desktop::is_maximised(WindowId w)
{
    auto states = wm_state(w);
    auto has = [&](std::string_view name) { return std::find(states.begin(), states.end(), atom(name)) != states.end(); };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

std::optional<Rect> X11Desktop::extended_frame_bounds(WindowId)
{
    return std::nullopt; // the frame below is all there is
}

// The client's rectangle on the root window grown by the frame the window manager draws around it.
std::optional<Rect> X11Desktop::window_rect(WindowId w)
{
    auto const geometry = m_replies.size(xid(w));
    auto const origin = m_replies.origin(xid(w));
    auto extents = cardinals(xid(w), atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (!geometry || !origin) return std::nullopt;
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
    if (extents.size() == 4) {
        left = static_cast<std::int32_t>(std::min<std::uint32_t>(extents[0], 1u << 16));
        right = static_cast<std::int32_t>(std::min<std::uint32_t>(extents[1], 1u << 16));
        top = static_cast<std::int32_t>(std::min<std::uint32_t>(extents[2], 1u << 16));
        bottom = static_cast<std::int32_t>(std::min<std::uint32_t>(extents[3], 1u << 16));
    }
    Rect rect;
    rect.left = origin->x - left;
    rect.top = origin->y - top;
    rect.right = origin->x + geometry->width + right;
    rect.bottom = origin->y + geometry->height + bottom;
    return rect;
}

// The window manager keeps a minimised client's geometry; it is where the window comes back.
std::optional<Rect> X11Desktop::restored_rect(WindowId w)
{
    return window_rect(w);
}

WindowStyle X11Desktop::style(WindowId w)
{
    WindowStyle style;
    auto types = cardinals(xid(w), atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    auto states = wm_state(w);
    auto has = [&](std::string_view name) { return std::find(states.begin(), states.end(), atom(name)) != states.end(); };
    style.tool_window = (!types.empty() && types[0] != atom("_NET_WM_WINDOW_TYPE_NORMAL")) || has("_NET_WM_STATE_SKIP_TASKBAR");
    style.topmost = has("_NET_WM_STATE_ABOVE");
    return style;
}

bool X11Desktop::has_owner(WindowId w)
{
    auto owner = cardinals(xid(w), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    return !owner.empty() && owner[0] != XCB_WINDOW_NONE;
}

// The clients the window manager lists are top-level by definition.
WindowId X11Desktop::root(WindowId w)
{
    return w;
}

Pid X11Desktop::window_pid(WindowId w)
{
    auto pid = cardinals(xid(w), atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return pid.empty() ? 0 : pid[0];
}

WindowId X11Desktop::foreground()
{
    auto active = cardinals(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.empty() ? 0 : active[0];
}

// The work area of the current desktop; a screen without a window manager's work area is whole.
std::optional<Rect> X11Desktop::work_area(WindowId)
{
    auto areas = cardinals(m_root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    auto current = cardinals(m_root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    std::size_t const at = current.empty() ? 0 : std::size_t {current[0]} * 4;
    if (areas.size() >= at + 4) {
        auto x = static_cast<std::int32_t>(areas[at]);
        auto y = static_cast<std::int32_t>(areas[at + 1]);
        return Rect {x, y, x + static_cast<std::int32_t>(std::min<std::uint32_t>(areas[at + 2], 1u << 20)),
            y + static_cast<std::int32_t>(std::min<std::uint32_t>(areas[at + 3], 1u << 20))};
    }
    auto const geometry = m_replies.size(m_root);
    if (!geometry) return std::nullopt;
    return Rect {0, 0, geometry->width, geometry->height};
}

// The X server's pixels are the desktop's pixels; the panel is as many times larger in them as GTK
// draws it.
std::optional<std::uint32_t> X11Desktop::monitor_dpi(WindowId)
{
    return m_dpi;
}

std::optional<std::uint32_t> X11Desktop::primary_monitor_dpi()
{
    return m_dpi;
}

int X11Desktop::small_icon_metric(std::optional<std::uint32_t> dpi)
{
    return static_cast<int>(16 * dpi.value_or(96) / 96);
}

std::vector<Pid> X11Desktop::processes_by_name(std::span<std::string const> names, bool first_only)
{
    return os::processes_by_name(names, first_only);
}

std::optional<std::string> X11Desktop::process_image_path(Pid pid)
{
    return os::process_image_path(pid);
}

Pid X11Desktop::own_pid()
{
    return static_cast<Pid>(::getpid());
}

void X11Desktop::send_to_manager(xcb_window_t w, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
    std::uint32_t d2, std::uint32_t d3)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = type;
    message.data.data32[0] = d0;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    xcb_send_event(m_connection, 0, m_root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<char const*>(&message));
    xcb_flush(m_connection);
}

void X11Desktop::move_window(WindowId w, Rect rect, ZOrder order)
{
    auto panel = m_panels.find(w);
    if (panel == m_panels.end()) return; // the dock moves no window but its own
    if (order.kind == ZOrder::Kind::Topmost) panel->second = true;
    if (order.kind == ZOrder::Kind::NoTopmost) panel->second = false;
    if (m_actions.show) m_actions.show(w, rect, panel->second);
    if (order.kind == ZOrder::Kind::After) restack_window(w, order);
}

// Raising is a restack above everything in the window's layer: toggling keep-above would leave it under a
// window that covers it. Going below a window is a restack right under it.
void X11Desktop::restack_window(WindowId w, ZOrder order)
{
    xcb_atom_t const restack = atom("_NET_RESTACK_WINDOW");
    switch (order.kind) {
    case ZOrder::Kind::Keep:
        return;
    case ZOrder::Kind::Topmost:
        send_to_manager(xid(w), restack, source_pager, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE);
        return;
    case ZOrder::Kind::NoTopmost:
        if (auto panel = m_panels.find(w); panel != m_panels.end() && panel->second) {
            panel->second = false;
            send_to_manager(xid(w), atom("_NET_WM_STATE"), state_remove, atom("_NET_WM_STATE_ABOVE"), 0, source_pager);
        }
        return;
    case ZOrder::Kind::After:
        send_to_manager(xid(w), restack, source_pager, xid(order.after), XCB_STACK_MODE_BELOW);
        return;
    }
}

void X11Desktop::hide_window(WindowId w)
{
    if (m_panels.contains(w) && m_actions.hide) m_actions.hide(w);
}

// Its toolkit made the panel frameless, a utility window and kept out of the task bar before mapping it.
void X11Desktop::prepare_panel_window(WindowId w)
{
    m_panels[w] = false;
}

}
