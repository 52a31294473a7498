#pragma once
// The X server's answers about windows, as the dock thread reads them. Each question is a round trip,
// and a step of the follower asks a dozen of them about the same few windows, one after the other:
// inside a step, the first question sends every question the recent steps asked and takes all the
// answers in one round trip; later questions of the step are answered from those. An answer never
// outlives its step, so a step sees the desktop as it was when the step began to read it.
#include <xcb/xcb.h>

#include <compare>
#include <cstdint>
#include <map>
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

class XReplies {
public:
    XReplies(xcb_connection_t* connection, xcb_window_t root);

    // Questions made between these two are answered together; outside a step each is its own round
    // trip. A step that asks nothing costs nothing.
    void begin_step();
    void end_step();

    // Nothing when the window is gone (or the request failed otherwise).
    std::optional<std::uint8_t> map_state(xcb_window_t w);
    std::optional<WindowSize> size(xcb_window_t w);
    // Where the window's (0, 0) is on the root window.
    std::optional<WindowOrigin> origin(xcb_window_t w);
    std::optional<PropertyValue> property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint32_t length);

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

    Answer const& ask(Key const& key);
    unsigned int send(Key const& key);
    Answer take(Key const& key, unsigned int sequence);
    void fetch(std::vector<Key> const& keys);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    bool m_in_step = false;
    bool m_fetched = false;
    std::uint64_t m_step = 0;
    std::uint64_t m_round_trips = 0;
    std::map<Key, Answer> m_answers; // this step's
    std::map<Key, std::uint64_t> m_wanted; // each question with the last step that asked it
    Answer m_direct; // the last answer outside a step
};

}
