// The dock's X11 window system on a real X server (the test runs under xvfb-run) with openbox managing
// real client windows (tests/support/child_program): what it reads inside a step is what it reads
// outside one, a step reads the server in one round trip at most, a step after which nothing changed
// reads nothing, and a change is seen in the next step as fresh questions see it.
#include "x11_desktop.hpp"

#include "dock/follower.hpp"
#include "testing/child_program.hpp"
#include "testing/spawned_program.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace dock;
using dock::x11::X11Desktop;
using testing_support::SpawnedProgram;
using testing_support::TempDir;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template<class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Every request of the connection so far has been carried out, and the events sent to it before have
// arrived.
void sync_connection(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A connection for the desktop under test alone, as the dock thread has: the events it keeps answers by
// must reach it and nobody else.
struct Connection {
    Connection() : c(xcb_connect(nullptr, nullptr)) { }
    ~Connection() { xcb_disconnect(c); }
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    xcb_connection_t* c;
};

// The test's own connection: it asks the window manager for changes and waits for their events.
class Display {
public:
    Display()
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        select(root, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    ~Display() { xcb_disconnect(c); }
    Display(Display const&) = delete;
    Display& operator=(Display const&) = delete;

    bool ok() const { return !xcb_connection_has_error(c); }

    void select(xcb_window_t w, std::uint32_t mask)
    {
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
        sync();
    }

    // Every request so far has been carried out.
    void sync() { sync_connection(c); }

    xcb_atom_t atom(char const* name)
    {
        Owned<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t w, char const* property, xcb_atom_t type)
    {
        Owned<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(property), type, 0, 4096), nullptr));
        if (!r || r->format != 32) return {};
        auto const* v = static_cast<std::uint32_t const*>(xcb_get_property_value(r.get()));
        return {v, v + xcb_get_property_value_length(r.get()) / 4};
    }

    bool has_property(xcb_window_t w, char const* property)
    {
        Owned<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(property), XCB_ATOM_ANY, 0, 0), nullptr));
        return r && r->type != XCB_ATOM_NONE;
    }

    bool has_state(xcb_window_t w, char const* state)
    {
        auto states = cardinals(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }

    std::optional<xcb_window_t> client_named(std::string const& title)
    {
        for (xcb_window_t w : cardinals(root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            Owned<xcb_get_property_reply_t> r(xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr));
            if (r && std::string(static_cast<char const*>(xcb_get_property_value(r.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(r.get())))
                    == title)
                return w;
        }
        return std::nullopt;
    }

    // Where the window's (0, 0) is on the root window.
    std::optional<std::pair<int, int>> origin(xcb_window_t w)
    {
        Owned<xcb_translate_coordinates_reply_t> r(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
        if (!r) return std::nullopt;
        return std::pair<int, int> {r->dst_x, r->dst_y};
    }

    // Handles events until `done` holds; false when `limit` of them has not brought it.
    bool wait_until(std::function<bool()> const& done, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || xcb_connection_has_error(c)) return false;
            pollfd fd {xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 1000);
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
        }
        return true;
    }

    bool listed(xcb_window_t w)
    {
        auto clients = cardinals(root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
        return std::find(clients.begin(), clients.end(), w) != clients.end();
    }

    // Whether the window manager takes new windows: a window of the test's own is mapped again until
    // the manager lists it. A window mapped while the manager was still starting may stay unmanaged.
    bool manager_takes_windows()
    {
        xcb_window_t const w = xcb_generate_id(c);
        auto const* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, 0, nullptr);
        bool taken = false;
        for (int attempt = 0; attempt < 30 && !taken; ++attempt) {
            xcb_unmap_window(c, w);
            xcb_map_window(c, w);
            sync();
            taken = wait_until([&] { return listed(w); }, std::chrono::seconds(2));
        }
        xcb_destroy_window(c, w);
        sync();
        return taken && wait_until([&] { return !listed(w); });
    }

    // The next event, or a while without one.
    void next_event()
    {
        pollfd fd {xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, 200);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    }

    // A request to the window manager, as a pager sends it.
    void ask_manager(xcb_window_t w, char const* type, std::vector<std::uint32_t> const& data)
    {
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atom(type);
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) m.data.data32[i] = data[i];
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<char const*>(&m));
        xcb_flush(c);
    }

    void move(xcb_window_t w, int x, int y)
    {
        ask_manager(w, "_NET_MOVERESIZE_WINDOW",
            {XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12), static_cast<std::uint32_t>(x),
                static_cast<std::uint32_t>(y)});
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

// A client window of its own process, managed by the window manager.
struct ClientWindow {
    std::unique_ptr<SpawnedProgram> program;
    xcb_window_t id = XCB_WINDOW_NONE;
};

// One window manager for all the tests, on one connection that lives as long: the server never sees its
// last client go (which would reset it).
struct Session {
    Session()
    {
        if (!display.ok()) return;
        // Minimising at once: an animated one moves the frame for a while after the window is hidden.
        std::string rc = testing_support::read_bytes("/etc/xdg/openbox/rc.xml");
        if (auto at = rc.find("<animateIconify>yes<"); at != std::string::npos)
            rc.replace(at, std::strlen("<animateIconify>yes<"), "<animateIconify>no<");
        testing_support::write_bytes(folder / "rc.xml", rc);
        manager = std::make_unique<SpawnedProgram>(OPENBOX_PROGRAM,
            std::vector<std::string> {"--sm-disable", "--config-file", (folder / "rc.xml").string()}, folder / "openbox.log");
        ready = display.wait_until([&] { return display.has_property(display.root, "_NET_CLIENT_LIST"); })
            && display.manager_takes_windows();
    }
    TempDir folder;
    Display display;
    std::unique_ptr<SpawnedProgram> manager;
    bool ready = false;
};

class X11DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new Session; }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(display.ok()) << "no X display: the test runs under xvfb-run";
        ASSERT_TRUE(session->ready) << "openbox did not start";
    }

    // Each test starts on an empty desktop.
    void TearDown() override
    {
        windows.clear();
        EXPECT_TRUE(display.wait_until([&] { return display.cardinals(display.root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).empty(); }));
    }

    ClientWindow& open(std::string const& title, int x, int y, int width, int height)
    {
        ClientWindow window;
        window.program = std::make_unique<SpawnedProgram>(testing_support::child_program_path(),
            std::vector<std::string> {"window", title, std::to_string(x), std::to_string(y), std::to_string(width),
                std::to_string(height), "-", (session->folder / ("stop-" + title)).string(), "600000"},
            session->folder / (title + ".log"));
        std::optional<xcb_window_t> id;
        EXPECT_TRUE(display.wait_until([&] { return (id = display.client_named(title)).has_value(); })) << title;
        window.id = id.value_or(XCB_WINDOW_NONE);
        display.select(window.id, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
        windows.push_back(std::move(window));
        return windows.back();
    }

    static inline Session* session = nullptr;
    Display& display = session->display;
    std::deque<ClientWindow> windows; // handed out by reference
};

// Everything the follower may ask about one window, for comparing.
struct Facts {
    std::string title;
    std::string class_name;
    bool is_window = false;
    bool is_visible = false;
    std::optional<bool> cloaked;
    bool minimised = false;
    bool maximised = false;
    std::optional<Rect> rect;
    std::optional<Rect> restored;
    bool tool_window = false;
    bool topmost = false;
    bool owned = false;
    Pid pid = 0;
    WindowId foreground = 0;
    std::optional<Rect> work_area;
    std::vector<WindowId> windows;
    bool operator==(Facts const&) const = default;
};

void PrintTo(Facts const& f, std::ostream* out)
{
    auto rect = [](std::optional<Rect> const& r) {
        return r ? std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + ","
                + std::to_string(r->bottom)
                 : std::string("none");
    };
    *out << "title '" << f.title << "' class '" << f.class_name << "' window " << f.is_window << " visible "
         << f.is_visible << " cloaked " << (f.cloaked ? int(*f.cloaked) : -1) << " minimised " << f.minimised
         << " maximised " << f.maximised << " rect " << rect(f.rect) << " restored " << rect(f.restored) << " tool "
         << f.tool_window << " topmost " << f.topmost << " owned " << f.owned << " pid " << f.pid << " foreground "
         << f.foreground << " work area " << rect(f.work_area) << " windows";
    for (WindowId w : f.windows) *out << ' ' << w;
}

Facts read(X11Desktop& desktop, WindowId w)
{
    WindowStyle const style = desktop.style(w);
    return Facts {desktop.title(w), desktop.class_name(w), desktop.is_window(w), desktop.is_visible(w),
        desktop.cloaked(w), desktop.is_minimised(w), desktop.is_maximised(w), desktop.window_rect(w),
        desktop.restored_rect(w), style.tool_window, style.topmost, desktop.has_owner(w), desktop.window_pid(w),
        desktop.foreground(), desktop.work_area(w), desktop.top_level_windows()};
}

TEST_F(X11DesktopTest, a_step_reads_what_single_questions_read_in_one_round_trip)
{
    ClientWindow& normal = open("Normal window", 100, 100, 500, 300);
    ClientWindow& maximised = open("Maximised window", 200, 150, 400, 300);
    ClientWindow& minimised = open("Minimised window", 300, 200, 400, 300);
    ClientWindow& gone = open("Gone window", 400, 250, 300, 200);

    display.ask_manager(maximised.id, "_NET_WM_STATE",
        {1, display.atom("_NET_WM_STATE_MAXIMIZED_VERT"), display.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2});
    display.ask_manager(minimised.id, "WM_CHANGE_STATE", {3}); // IconicState
    xcb_window_t const gone_id = gone.id;
    gone.program->kill_now();
    ASSERT_TRUE(display.wait_until([&] {
        return display.has_state(maximised.id, "_NET_WM_STATE_MAXIMIZED_HORZ")
            && display.has_state(minimised.id, "_NET_WM_STATE_HIDDEN") && !display.origin(gone_id);
    }));

    struct Case {
        char const* name;
        WindowId window;
        std::function<void(Facts const&)> check;
    };
    auto const pid_of = [&](ClientWindow const& w) { return display.cardinals(w.id, "_NET_WM_PID", XCB_ATOM_CARDINAL); };
    Case const cases[] = {
        {"normal", normal.id,
            [&](Facts const& f) {
                EXPECT_EQ(f.title, "Normal window");
                EXPECT_EQ(f.class_name, "ChildProgramWindow");
                EXPECT_TRUE(f.is_window && f.is_visible);
                EXPECT_FALSE(f.minimised || f.maximised);
                ASSERT_TRUE(f.rect);
                EXPECT_GE(f.rect->width(), 500);
                EXPECT_GE(f.rect->height(), 300);
                EXPECT_EQ(std::vector<std::uint32_t> {f.pid}, pid_of(normal));
                EXPECT_TRUE(f.work_area);
            }},
        {"maximised", maximised.id,
            [&](Facts const& f) {
                EXPECT_TRUE(f.maximised);
                EXPECT_FALSE(f.minimised);
                ASSERT_TRUE(f.rect && f.work_area);
                EXPECT_EQ(f.rect->left, f.work_area->left);
                EXPECT_EQ(f.rect->right, f.work_area->right);
            }},
        {"minimised", minimised.id,
            [&](Facts const& f) {
                EXPECT_TRUE(f.minimised);
                EXPECT_TRUE(f.is_visible) << "a minimised window still counts as shown";
                EXPECT_TRUE(f.restored);
            }},
        {"gone", gone_id,
            [&](Facts const& f) {
                EXPECT_FALSE(f.is_window || f.is_visible);
                EXPECT_EQ(f.title, "");
                EXPECT_FALSE(f.rect);
                EXPECT_EQ(f.pid, 0u);
            }},
        {"none", 0,
            [&](Facts const& f) {
                EXPECT_FALSE(f.is_window || f.is_visible);
                EXPECT_FALSE(f.rect);
            }},
    };

    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager settles the desktop (focus, stacking) after each change in its own time: the reads
        // count when the desktop read the same before and after them.
        bool compared = false;
        for (int attempt = 0; attempt < 50 && !compared; ++attempt) {
            // A fresh desktop each time, that has kept nothing yet.
            Connection own;
            X11Desktop desktop(own.c, display.root, {});
            Facts const single = read(desktop, c.window);
            desktop.begin_step();
            Facts const first = read(desktop, c.window);
            desktop.end_step();
            // The questions of the last step go out together when the next step asks its first one.
            // Some of the answers of a desktop's first step are never kept, as it learns only while
            // reading which frame each window sits in: the second step still waits for the server.
            desktop.begin_step();
            auto const before = desktop.round_trips();
            Facts const batched = read(desktop, c.window);
            Facts const again = read(desktop, c.window);
            auto const trips = desktop.round_trips() - before;
            desktop.end_step();
            // A step that asks nothing asks the server nothing.
            desktop.begin_step();
            desktop.end_step();
            auto const idle = desktop.round_trips() - before - trips;
            if (read(desktop, c.window) != single) {
                display.next_event();
                continue;
            }
            compared = true;
            c.check(single);
            EXPECT_EQ(first, single);
            EXPECT_EQ(batched, single);
            EXPECT_EQ(again, single);
            EXPECT_EQ(trips, 1u);
            EXPECT_EQ(idle, 0u);
        }
        EXPECT_TRUE(compared) << "the desktop never held still";
    }
}

TEST_F(X11DesktopTest, a_step_keeps_what_it_read_and_the_next_step_reads_anew)
{
    ClientWindow& window = open("Moved window", 100, 100, 400, 300);
    Connection own;
    X11Desktop desktop(own.c, display.root, {});
    auto const at_start = desktop.window_rect(window.id);
    ASSERT_TRUE(at_start);

    desktop.begin_step();
    EXPECT_EQ(desktop.window_rect(window.id), at_start);
    auto const origin = display.origin(window.id);
    display.move(window.id, 300, 250);
    ASSERT_TRUE(display.wait_until([&] { return display.origin(window.id) != origin; }));
    EXPECT_EQ(desktop.window_rect(window.id), at_start) << "one step sees one moment of the desktop";
    desktop.end_step();

    sync_connection(own.c);
    desktop.begin_step();
    auto const moved = desktop.window_rect(window.id);
    desktop.end_step();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->left - at_start->left, 200);
    EXPECT_EQ(moved->top - at_start->top, 150);
    EXPECT_EQ(moved->width(), at_start->width());
    EXPECT_EQ(moved->height(), at_start->height());
    EXPECT_EQ(desktop.window_rect(window.id), moved);
}

// Answers kept between steps: a step after which nothing changed asks the server nothing, and the step
// after a change reads what fresh questions read. The changes include those a window hears nothing of:
// its frame moved or hidden behind the manager's back, or put into a frame.
TEST_F(X11DesktopTest, a_change_is_seen_in_the_next_step_as_fresh_questions_see_it)
{
    ClientWindow& launcher = open("Watched launcher", 100, 100, 500, 300);
    ClientWindow& other = open("Other window", 700, 150, 300, 200);
    auto const* screen = xcb_setup_roots_iterator(xcb_get_setup(display.c)).data;
    // Windows of the test's own, out of the manager's hands.
    auto const make_window = [&](int x, int y, int width, int height) {
        xcb_window_t const w = xcb_generate_id(display.c);
        std::uint32_t const values[] = {0x303030, 1};
        xcb_create_window(display.c, XCB_COPY_FROM_PARENT, w, display.root, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(display.c, w);
        display.sync();
        return w;
    };
    xcb_window_t const frame = make_window(50, 600, 400, 300);
    xcb_window_t const own_window = make_window(900, 600, 200, 100);
    auto const configure = [&](xcb_window_t w, int x, int y) {
        std::int32_t const at[] = {x, y};
        xcb_configure_window(display.c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        display.sync();
    };
    auto const size_of = [&](xcb_window_t w) {
        Owned<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(display.c, xcb_get_geometry(display.c, w), nullptr));
        return r ? std::pair<int, int> {r->width, r->height} : std::pair<int, int> {};
    };
    auto const parent_of = [&](xcb_window_t w) {
        Owned<xcb_query_tree_reply_t> r(xcb_query_tree_reply(display.c, xcb_query_tree(display.c, w), nullptr));
        return r ? r->parent : xcb_window_t(XCB_WINDOW_NONE);
    };
    auto const map_state = [&](xcb_window_t w) {
        Owned<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(display.c, xcb_get_window_attributes(display.c, w), nullptr));
        return r ? int(r->map_state) : -1;
    };
    auto const active = [&] {
        auto ids = display.cardinals(display.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return ids.empty() ? xcb_window_t(XCB_WINDOW_NONE) : ids[0];
    };

    Connection own;
    X11Desktop desktop(own.c, display.root, {});
    // One step of the dock thread reading the window, once the events sent so far have come.
    auto const step = [&](WindowId w) {
        sync_connection(own.c);
        desktop.begin_step();
        Facts const facts = read(desktop, w);
        desktop.end_step();
        while (desktop.next_event()) { }
        return facts;
    };
    // Steps until one asks the server nothing, the manager having settled the desktop.
    auto const quiet = [&](WindowId w) {
        for (int i = 0; i < 100; ++i) {
            auto const before = desktop.round_trips();
            step(w);
            if (desktop.round_trips() == before) return true;
            display.next_event();
        }
        return false;
    };

    struct Case {
        char const* name;
        xcb_window_t window;
        std::function<void()> make;
        std::function<bool()> done;
        std::function<void(Facts const&)> check;
    };
    std::optional<std::pair<int, int>> origin;
    std::pair<int, int> size;
    std::uint32_t const place = XCB_GRAVITY_NORTH_WEST | (2u << 12);
    Case const cases[] = {
        {"moved by the manager", launcher.id,
            [&] {
                origin = display.origin(launcher.id);
                display.move(launcher.id, 300, 250);
            },
            [&] { return display.origin(launcher.id) != origin; },
            [&](Facts const& f) { EXPECT_TRUE(f.rect && f.is_visible); }},
        {"resized by the manager", launcher.id,
            [&] {
                size = size_of(launcher.id);
                display.ask_manager(launcher.id, "_NET_MOVERESIZE_WINDOW", {place | (1u << 10) | (1u << 11), 0, 0, 650, 380});
            },
            [&] { return size_of(launcher.id) != size; },
            [&](Facts const& f) { EXPECT_GE(f.rect.value_or(Rect {}).width(), 650); }},
        {"its frame moved behind the manager's back", launcher.id,
            [&] {
                origin = display.origin(launcher.id);
                xcb_window_t const manager_frame = parent_of(launcher.id);
                ASSERT_NE(manager_frame, display.root) << "the manager puts its clients in frames";
                Owned<xcb_get_geometry_reply_t> r(
                    xcb_get_geometry_reply(display.c, xcb_get_geometry(display.c, manager_frame), nullptr));
                ASSERT_TRUE(r);
                configure(manager_frame, r->x + 40, r->y + 30);
            },
            [&] {
                return origin && display.origin(launcher.id) == std::pair {origin->first + 40, origin->second + 30};
            },
            [&](Facts const& f) { EXPECT_TRUE(f.rect); }},
        {"renamed", launcher.id,
            [&] {
                std::string const title = "Renamed launcher";
                xcb_change_property(display.c, XCB_PROP_MODE_REPLACE, launcher.id, display.atom("_NET_WM_NAME"),
                    display.atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
                display.sync();
            },
            [&] { return display.client_named("Renamed launcher") == launcher.id; },
            [&](Facts const& f) { EXPECT_EQ(f.title, "Renamed launcher"); }},
        {"minimised", launcher.id, [&] { display.ask_manager(launcher.id, "WM_CHANGE_STATE", {3}); },
            [&] { return display.has_state(launcher.id, "_NET_WM_STATE_HIDDEN"); },
            [&](Facts const& f) { EXPECT_TRUE(f.minimised && f.is_visible); }},
        {"another window made active", launcher.id,
            [&] { display.ask_manager(other.id, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0}); },
            [&] { return active() == other.id; }, [&](Facts const& f) { EXPECT_EQ(f.foreground, other.id); }},
        {"destroyed", launcher.id, [&] { launcher.program->kill_now(); },
            [&] { return !display.origin(launcher.id); },
            [&](Facts const& f) {
                EXPECT_FALSE(f.is_window || f.is_visible || f.rect);
                EXPECT_EQ(f.title, "");
            }},
        {"put into a frame", own_window,
            [&] {
                xcb_reparent_window(display.c, own_window, frame, 10, 20);
                display.sync();
            },
            [&] { return display.origin(own_window) == std::pair {60, 620}; },
            [&](Facts const& f) { EXPECT_EQ(f.rect, (Rect {60, 620, 260, 720})); }},
        {"its frame moved", own_window, [&] { configure(frame, 150, 650); },
            [&] { return display.origin(own_window) == std::pair {160, 670}; },
            [&](Facts const& f) { EXPECT_EQ(f.rect, (Rect {160, 670, 360, 770})); }},
        {"its frame hidden", own_window,
            [&] {
                xcb_unmap_window(display.c, frame);
                display.sync();
            },
            [&] { return map_state(own_window) == XCB_MAP_STATE_UNVIEWABLE; },
            [&](Facts const& f) { EXPECT_FALSE(f.is_visible); }},
        {"destroyed with its frame", own_window,
            [&] {
                xcb_destroy_window(display.c, frame);
                display.sync();
            },
            [&] { return !display.origin(own_window); },
            [&](Facts const& f) { EXPECT_FALSE(f.is_window || f.rect); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The answers about the window are kept before the change, or the case tests nothing.
        ASSERT_TRUE(quiet(c.window)) << "a still window was asked about again";
        c.make();
        ASSERT_TRUE(display.wait_until(c.done));
        // The manager may go on settling the desktop after the change: the step counts when fresh
        // questions read the same before and after it.
        bool compared = false;
        for (int attempt = 0; attempt < 50 && !compared; ++attempt) {
            Facts const before = read(desktop, c.window); // outside a step: asked afresh
            Facts const stepped = step(c.window);
            if (read(desktop, c.window) != before) {
                display.next_event();
                continue;
            }
            compared = true;
            EXPECT_EQ(stepped, before);
            c.check(stepped);
        }
        EXPECT_TRUE(compared) << "the desktop never held still";
    }
}

// The follower over the X11 desktop, its steps driven as the dock thread drives them, its panel a real
// window of the test's connection that the test places as the program would.
class Hooks final : public EventHooks {
public:
    std::vector<HookHandle> install(std::span<EventRange const> ranges, Pid) override
    {
        std::vector<HookHandle> handles;
        for (std::size_t i = 0; i < ranges.size(); ++i) handles.push_back(++m_last);
        return handles;
    }
    void remove(HookHandle) override { }

private:
    HookHandle m_last = 0;
};

class Timer final : public StepTimer {
public:
    void arm(std::uint32_t) override { }
    void stop() override { }
};

class SteppedClock final : public Clock {
public:
    Instant now() override { return m_now; }
    void advance(Millis by) { m_now += by; }

private:
    Instant m_now = std::chrono::steady_clock::now();
};

class PanelHost final : public DockHost {
public:
    explicit PanelHost(Display& display) : m_display(display) { }
    std::optional<WindowId> open_panel_window() override
    {
        xcb_window_t w = xcb_generate_id(m_display.c);
        std::uint32_t const values[] = {0x202020, 1};
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(m_display.c)).data;
        xcb_create_window(m_display.c, XCB_COPY_FROM_PARENT, w, m_display.root, 0, 0, 420, 300, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        m_display.sync();
        panel = w;
        return w;
    }
    void destroy_panel_window() override
    {
        if (panel) xcb_destroy_window(m_display.c, *panel);
        m_display.sync();
        panel.reset();
    }
    void panel_shown(bool) override { shown = true; }
    void panel_hidden() override { shown = false; }

    std::optional<xcb_window_t> panel;
    bool shown = false;

private:
    Display& m_display;
};

TEST_F(X11DesktopTest, the_follower_asks_nothing_while_nothing_changes_and_follows_each_change)
{
    ClientWindow& launcher = open("Followed launcher", 100, 100, 600, 400);
    auto host = std::make_unique<PanelHost>(display);
    PanelHost& panel = *host;
    x11::PanelActions actions {
        [&](WindowId w, Rect r, bool) {
            std::uint32_t const geometry[] = {static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                static_cast<std::uint32_t>(r.width()), static_cast<std::uint32_t>(r.height())};
            xcb_configure_window(display.c, static_cast<xcb_window_t>(w),
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, geometry);
            xcb_map_window(display.c, static_cast<xcb_window_t>(w));
            display.sync();
        },
        [&](WindowId w) {
            xcb_unmap_window(display.c, static_cast<xcb_window_t>(w));
            display.sync();
        },
    };
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(own));
    X11Desktop desktop(own, display.root, std::move(actions));
    Hooks hooks;
    Timer timer;
    SteppedClock clock;
    DockConfig config;
    config.target = DockTarget {{"child_program"}, std::string("followed launcher"), 200, 150};
    DockFollower follower(config, std::move(host), DockSystem {desktop, hooks, timer, clock, nullptr});
    // As the dock thread steps: after the events that came meanwhile, which this follower hears nothing
    // of but the desktop notes.
    auto step = [&] {
        sync_connection(own);
        desktop.begin_step();
        follower.tick();
        desktop.end_step();
        while (desktop.next_event()) { }
        clock.advance(Millis {100});
    };
    desktop.begin_step();
    follower.start();
    desktop.end_step();
    for (int i = 0; i < 20 && !panel.shown; ++i) step();
    ASSERT_TRUE(panel.shown);
    ASSERT_EQ(follower.attached_window(), std::optional<WindowId>(launcher.id));
    auto const frame = desktop.window_rect(launcher.id);
    ASSERT_TRUE(frame);
    EXPECT_EQ(follower.placement().mode, PlacementMode::Right);
    EXPECT_EQ(follower.placement().rect, (Rect {frame->right + 8, frame->top, frame->right + 8 + 420, frame->bottom}));

    // Steady following, with looks for a covering window among the steps: once the manager has settled
    // the desktop, no step asks the server anything.
    bool quiet = false;
    for (int i = 0; i < 100 && !quiet; ++i) {
        auto const before = desktop.round_trips();
        step();
        quiet = desktop.round_trips() == before;
        if (!quiet) display.next_event();
    }
    ASSERT_TRUE(quiet) << "the follower kept asking while nothing changed";
    auto const before = desktop.round_trips();
    for (int i = 0; i < 30; ++i) step();
    EXPECT_EQ(desktop.round_trips() - before, 0u);
    EXPECT_EQ(desktop.window_rect(*panel.panel), follower.placement().rect);

    // Each change between two steps is followed in the next step, where fresh questions put the panel.
    auto const size = [&] {
        Owned<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(display.c, xcb_get_geometry(display.c, launcher.id), nullptr));
        return r ? std::pair<int, int> {r->width, r->height} : std::pair<int, int> {};
    };
    auto const origin = display.origin(launcher.id);
    auto const first_size = size();
    std::uint32_t const place = XCB_GRAVITY_NORTH_WEST | (2u << 12);
    struct Change {
        char const* name;
        std::function<void()> make;
        std::function<bool()> done;
    };
    Change const changes[] = {
        {"moved", [&] { display.move(launcher.id, 300, 250); }, [&] { return display.origin(launcher.id) != origin; }},
        {"resized", [&] { display.ask_manager(launcher.id, "_NET_MOVERESIZE_WINDOW", {place | (1u << 10) | (1u << 11), 0, 0, 700, 450}); },
            [&] { return size() != first_size; }},
    };
    for (Change const& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        ASSERT_TRUE(display.wait_until(change.done));
        step();
        auto const moved = desktop.window_rect(launcher.id); // outside a step: asked afresh
        ASSERT_TRUE(moved);
        EXPECT_EQ(follower.placement().mode, PlacementMode::Right);
        EXPECT_EQ(follower.placement().rect, (Rect {moved->right + 8, moved->top, moved->right + 8 + 420, moved->bottom}));
        EXPECT_EQ(desktop.window_rect(*panel.panel), follower.placement().rect);
    }

    // The launcher minimised between two steps: the next step sees it.
    display.ask_manager(launcher.id, "WM_CHANGE_STATE", {3});
    ASSERT_TRUE(display.wait_until([&] { return display.has_state(launcher.id, "_NET_WM_STATE_HIDDEN"); }));
    step();
    EXPECT_EQ(follower.placement().mode, PlacementMode::Hidden);
    EXPECT_FALSE(panel.shown);

    desktop.begin_step();
    follower.finish();
    desktop.end_step();
    xcb_disconnect(own);
}

}
