#pragma once
// The X server's answers about windows, as the dock thread reads them. A step of the follower asks a
// dozen questions about the same few windows, and most steps find nothing changed:
// - An answer is kept from step to step while the server has promised to tell of its change: the
//   window's events were selected before the question went out (for where a window is and whether it
//   shows, those of every frame up to the root window too), and no event that may change it has come
//   since. A step in which no such event came asks the server nothing.
// - What a step must ask goes out together: its first question sends every question the recent steps
//   asked whose answer is not kept, and the thread waits once.
// A step sees the desktop as it was when the step began to read it. Every event of the connection
// passes through here before anyone acts on it, so that no kept answer outlives the news of its change.
#include "x11_event_masks.hpp"

#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dock::x11 {

struct WindowSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

struct WindowOrigin {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

struct PropertyValue {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

struct EventDeleter {
    void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

class XReplies {
public:
    XReplies(xcb_connection_t* connection, xcb_window_t root);

    // Questions made between these two are answered together, or from what earlier steps kept; outside
    // a step each is its own round trip and nothing is kept. A step that asks nothing costs nothing.
    void begin_step();
    void end_step();

    // Nothing when the window is gone (or the request failed otherwise).
    std::optional<std::uint8_t> map_state(xcb_window_t w);
    std::optional<WindowSize> size(xcb_window_t w);
    // Where the window's (0, 0) is on the root window.
    std::optional<WindowOrigin> origin(xcb_window_t w);
    std::optional<PropertyValue> property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint32_t length);

    // The connection's next event, its news already taken into account; empty when none is waiting.
    // Whoever reads the connection's events reads them here.
    Event next_event();
    // The events this connection selects on each window; the hooks select theirs here too.
    EventMasks& masks() { return m_masks; }

    // How many times the thread has waited for the X server's answers so far.
    std::uint64_t round_trips() const { return m_round_trips; }

private:
    enum class Kind : std::uint8_t { Attributes, Geometry, Origin, Property };
    struct Key {
        Kind kind = Kind::Attributes;
        xcb_window_t window = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        xcb_atom_t type = XCB_ATOM_NONE;
        std::uint32_t length = 0;
        auto operator<=>(Key const&) const = default;
    };
    struct Answer {
        bool ok = false;
        std::uint8_t map_state = 0;
        WindowSize size;
        WindowOrigin origin;
        PropertyValue property;
    };
    // What the server has promised to tell of a window. A stamp is the first fetch whose questions went
    // out after the events were selected; 0 while they are not.
    struct Watch {
        std::uint64_t structure_from = 0;
        std::uint64_t property_from = 0;
        std::optional<xcb_window_t> parent; // asked while its structure events were selected
    };

    Answer const& ask(Key const& key);
    unsigned int send(Key const& key);
    Answer take(Key const& key, unsigned int sequence);
    void fetch(std::vector<Key> const& keys);
    void select(xcb_window_t w, Interest interest, std::uint64_t from);
    std::optional<xcb_window_t> first_unknown_parent(xcb_window_t w) const;
    bool keepable(Key const& key, std::uint64_t fetch) const;
    bool sits_in(xcb_window_t w, xcb_window_t ancestor) const;
    void take_events(bool read_socket);
    void note(xcb_generic_event_t const* event);
    void moved(xcb_window_t w);
    void reparented(xcb_window_t w);
    void gone(xcb_window_t w);
    void release_unwanted();

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    EventMasks m_masks;
    bool m_in_step = false;
    bool m_fetched = false;
    std::uint64_t m_step = 0;
    std::uint64_t m_fetches = 0;
    std::uint64_t m_round_trips = 0;
    std::map<Key, Answer> m_answers; // this step's
    std::map<Key, Answer> m_kept; // across steps, each while its window tells of its change
    std::map<Key, std::uint64_t> m_wanted; // each question with the last step that asked it
    std::map<xcb_window_t, Watch> m_watches;
    std::deque<Event> m_events; // read and noted, not yet handed out
    Answer m_direct; // the last answer outside a step
};

}
