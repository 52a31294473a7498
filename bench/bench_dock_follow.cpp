// How fast the dock puts the panel in its new place when the launcher moves, against a bare xcb client
// that moves its own window on the launcher's ConfigureNotify, in the same run on the same X server and
// window manager; and how much of a core the thread "dock" takes while it follows.
//   bench_dock_follow peer                         the bare client (started by bench/dock_follow.sh)
//   bench_dock_follow measure <program pid> <moves> <idle seconds>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The panel and the peer count as in place only at exactly this distance from the launcher, so a
// dock that used another gap would never be seen to arrive and every move would be counted as
// missed.
constexpr int gap = 8;
constexpr int peer_width = 200;

// Edges in root window pixels. Right and bottom are left plus width and top plus height, so a
// neighbour 8 pixels away has its left edge at exactly right + 8.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// One connection to the X server with blocking helpers: each read waits for its reply, so a
// reading costs at least one round trip. The connection stays open until the process ends.
struct X {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    X()
    {
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for separately.
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "no X display\n");
            std::exit(2);
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    xcb_atom_t atom(char const* name)
    {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    // Reads a list of 32-bit values, at most 4096 of them. A missing property, another type or a
    // failed request gives an empty list, which callers take as "nothing there".
    std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
    {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr);
        std::vector<std::uint32_t> out;
        if (r && r->format == 32) {
            auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(r));
            // The length comes back in bytes, so four extents are reported as 16 and 16 / 4 gives
            // the 4 values.
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }
    std::string name(xcb_window_t w)
    {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr);
        std::string out;
        if (r) out.assign(static_cast<char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return out;
    }
    // Looks only in the window manager's client list, so a window is found once it is mapped and
    // managed, and its title must match exactly. The first match wins.
    std::optional<xcb_window_t> find(std::string const& title)
    {
        for (auto w : cardinals(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW))
            if (name(w) == title) return w;
        return std::nullopt;
    }
    // Asks again every 50 ms, so the programs may start in any order. After 120 seconds it ends
    // the whole process with status 2 instead of returning, so callers need no error path.
    xcb_window_t wait_for(std::string const& title)
    {
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            if (auto w = find(title)) return *w;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::fprintf(stderr, "no window '%s'\n", title.c_str());
        std::exit(2);
    }
    // The frame on the root window, as the dock reads it: client geometry plus the manager's extents.
    std::optional<Rect> frame(xcb_window_t w)
    {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        // A window manager may put the client inside a frame window, and then the geometry's own x
        // and y are relative to that frame. Translating the client's corner 0,0 gives its place on
        // the root window.
        auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        auto e = cardinals(w, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        std::optional<Rect> out;
        if (g && t) {
            // The property's order is left, right, top, bottom. A 200x300 client at 105,130 with
            // extents 5, 5, 30, 5 gives the frame 100,100 to 310,435. Without four values the
            // extents count as zero, which suits an undecorated window.
            int l = e.size() == 4 ? int(e[0]) : 0, r = e.size() == 4 ? int(e[1]) : 0;
            int tp = e.size() == 4 ? int(e[2]) : 0, b = e.size() == 4 ? int(e[3]) : 0;
            out = Rect {t->dst_x - l, t->dst_y - tp, t->dst_x + g->width + r, t->dst_y + g->height + b};
        }
        std::free(g);
        std::free(t);
        return out;
    }
    void watch(xcb_window_t w)
    {
        // This mask brings both ConfigureNotify and DestroyNotify for the window, the two events
        // the peer acts on.
        std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    // Moves a managed window's frame as a pager does (wmctrl -e).
    void move(xcb_window_t w, int x, int y)
    {
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atom("_NET_MOVERESIZE_WINDOW");
        // Bits 8 and 9 say that x and y are given, and the 2 from bit 12 up names a pager as the
        // source. The bits for width and height stay clear, so the size is kept. North-west
        // gravity makes x and y the corner of the frame, not of the client.
        m.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12);
        m.data.data32[1] = static_cast<std::uint32_t>(x);
        m.data.data32[2] = static_cast<std::uint32_t>(y);
        // The message goes to the root window with the substructure masks because that is where
        // the window manager listens for such requests.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<char const*>(&m));
        xcb_flush(c);
    }
};

// The peer: a frameless managed window at the launcher's left, moved by itself on every ConfigureNotify
// of the launcher, with the same reads the dock makes.
int run_peer()
{
    X x;
    xcb_window_t launcher = x.wait_for("Bench launcher");
    xcb_window_t own = xcb_generate_id(x.c);
    auto screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
    std::uint32_t values[] = {0x202020};
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, own, x.root, 0, 0, peer_width, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL, values);
    // run_measure finds this window by the same title, so the two strings must stay equal.
    std::string title = "Follow peer";
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, own, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8,
        static_cast<std::uint32_t>(title.size()), title.data());
    // The first word marks the decorations field as the one that is set, and the third word, 0, is
    // its value. These hints are set before the window is mapped, so the window manager finds them
    // when it takes the window over.
    std::uint32_t motif[5] = {2, 0, 0, 0, 0}; // no decorations
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, own, x.atom("_MOTIF_WM_HINTS"), x.atom("_MOTIF_WM_HINTS"), 32, 5, motif);
    std::uint32_t utility = x.atom("_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, own, x.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &utility);
    xcb_map_window(x.c, own);
    // Watching starts before the first place(), so a move of the launcher between the two still
    // arrives as an event and is not lost.
    x.watch(launcher);
    auto place = [&] {
        if (auto f = x.frame(launcher)) {
            // With the launcher's frame at left 400, x is 400 - 8 - 200 = 192 and the right edge
            // is 392, just the gap away. Top and height are copied from the launcher's frame.
            std::uint32_t geometry[] = {static_cast<std::uint32_t>(f->left - gap - peer_width), static_cast<std::uint32_t>(f->top),
                peer_width, static_cast<std::uint32_t>(f->bottom - f->top)};
            xcb_configure_window(x.c, own,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, geometry);
            xcb_flush(x.c);
        }
    };
    place();
    for (;;) {
        xcb_generic_event_t* e = xcb_wait_for_event(x.c);
        // A null event means that the connection is gone, which ends the peer normally.
        if (!e) return 0;
        // The top bit marks events sent by another client. Window managers send ConfigureNotify
        // that way too, so the bit is removed and both kinds count.
        auto type = e->response_type & 0x7f;
        std::free(e);
        // Only the launcher is watched, so the peer's own moves do not set off another place().
        if (type == XCB_CONFIGURE_NOTIFY) place();
        if (type == XCB_DESTROY_NOTIFY) return 0;
    }
}

// Goes by the name each thread carries in /proc, where the directory name is the thread id. An
// unreadable task directory leaves the loop empty, so it ends as "not found" too.
std::optional<pid_t> dock_thread(pid_t pid)
{
    std::error_code ec;
    for (auto const& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "dock") return std::stoi(task.path().filename());
    }
    return std::nullopt;
}

// Clock ticks of CPU (user and system) the thread used so far.
long thread_ticks(pid_t pid, pid_t tid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or a closing one, so the
    // text is cut after the last. What remains starts at field 3, which is why the count below
    // starts there.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// Sorts its own copy, so the caller's order stays. For an even count it takes the upper of the two
// middle values: the third of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

int run_measure(pid_t pid, int moves, int idle_seconds)
{
    X x;
    xcb_window_t launcher = x.wait_for("Bench launcher");
    xcb_window_t panel = x.wait_for("Launcher side panel");
    xcb_window_t peer = x.wait_for("Follow peer");
    auto tid = dock_thread(pid);
    if (!tid) {
        std::fprintf(stderr, "the program has no thread \"dock\"\n");
        return 2;
    }
    // These events only wake the poll in the loop below early; the positions themselves are always
    // read afresh through frame().
    x.watch(panel);
    x.watch(peer);
    // The panel belongs at the launcher's right and the peer at its left, both with the launcher's
    // exact top and bottom, so a window that has moved but not yet taken the height is not in
    // place.
    auto beside = [&](xcb_window_t w, Rect const& l) {
        auto r = x.frame(w);
        if (!r) return false;
        if (w == panel) return r->left == l.right + gap && r->top == l.top && r->bottom == l.bottom;
        return r->right == l.left - gap && r->top == l.top && r->bottom == l.bottom;
    };
    // Both in place before the clock starts.
    auto settle = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < settle) {
        auto l = x.frame(launcher);
        if (l && beside(panel, *l) && beside(peer, *l)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::vector<double> dock_ms, peer_ms;
    int missed = 0;
    long const ticks_before = thread_ticks(pid, *tid);
    auto const moves_start = Clock::now();
    for (int i = 0; i < moves; ++i) {
        // The targets run through 400,100, then 440,100, then 400,130, then 440,130 and start
        // over. Each differs in x from the one before, so every step is a real move.
        int const dx = (i % 2) ? 40 : 0, dy = (i % 4 < 2) ? 0 : 30;
        auto before = x.frame(launcher);
        auto const sent = Clock::now();
        x.move(launcher, 400 + dx, 100 + dy);
        std::optional<double> d, p;
        auto const deadline = sent + std::chrono::seconds(5);
        std::optional<Rect> target;
        while ((!d || !p) && Clock::now() < deadline) {
            auto l = x.frame(launcher);
            // Until the launcher's frame has left its old place, both followers still stand
            // correctly beside it and would pass at once. The target therefore stays empty until
            // then, and afterwards follows each new reading.
            if (l && (!before || l->left != before->left || l->top != before->top)) target = l;
            // Taken once for both checks, so neither side is charged for the round trips of the
            // other's check.
            auto now = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            if (target && !d && beside(panel, *target)) d = now;
            if (target && !p && beside(peer, *target)) p = now;
            if (d && p) break;
            // Woken by the next ConfigureNotify of the panel, the peer or the launcher, or after 1 ms.
            pollfd fd {xcb_get_file_descriptor(x.c), POLLIN, 0};
            while (auto* e = xcb_poll_for_event(x.c)) std::free(e);
            ::poll(&fd, 1, 1);
        }
        // A move counts only when both arrived within the 5 seconds, so the two lists cover the
        // same moves and their medians can be compared.
        if (d && p) {
            dock_ms.push_back(*d);
            peer_ms.push_back(*p);
        } else {
            ++missed;
        }
    }
    double const moving_s = std::chrono::duration<double>(Clock::now() - moves_start).count();
    long const ticks_moving = thread_ticks(pid, *tid) - ticks_before;

    // A fresh baseline, so the ticks spent on the moves do not leak into the idle figure.
    long const idle_before = thread_ticks(pid, *tid);
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    long const ticks_idle = thread_ticks(pid, *tid) - idle_before;
    double const hz = static_cast<double>(sysconf(_SC_CLK_TCK));

    std::printf("moves %d, both in place after %zu of them, missed %d\n", moves, dock_ms.size(), missed);
    std::printf("panel by the dock:   median %.1f ms, p95 %.1f ms\n", median(dock_ms), percentile(dock_ms, 0.95));
    std::printf("bare xcb peer:       median %.1f ms, p95 %.1f ms\n", median(peer_ms), percentile(peer_ms, 0.95));
    std::printf("dock / peer:         median %.2f, p95 %.2f (aim: within 3)\n", median(dock_ms) / median(peer_ms),
        percentile(dock_ms, 0.95) / percentile(peer_ms, 0.95));
    // Ticks divided by ticks per second are CPU seconds. At 100 ticks per second, 50 ticks over 5
    // seconds are 0.5 / 5, or 10 % of a core.
    std::printf("thread \"dock\" while moving: %.2f %% of a core over %.1f s\n", 100.0 * ticks_moving / hz / moving_s, moving_s);
    std::printf("thread \"dock\" following a still launcher: %.3f %% of a core over %d s (aim: under 0.5)\n",
        100.0 * ticks_idle / hz / idle_seconds, idle_seconds);
    // Only missed moves make the run fail; the aims printed above do not affect the exit status.
    return missed == 0 ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "peer") == 0) return run_peer();
    if (argc >= 5 && std::strcmp(argv[1], "measure") == 0)
        return run_measure(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: bench_dock_follow peer | measure <program pid> <moves> <idle seconds>\n");
    return 2;
}
