#pragma once
// The events this connection takes from each window. A window holds one event mask per connection,
// and on the dock thread's connection three users want events of the same windows: the hooks (the root
// window, the followed process's windows), the answers kept between steps (a window asked about) and the
// frames those windows sit in. The mask each window gets is what its users need together, so that no user
// takes away what another relies on.
#include <xcb/xcb.h>

#include <cstdint>
#include <map>

namespace dock::x11 {

enum class Interest : std::uint8_t {
    Hooks = 1, // its structure and property events drive the follower
    Answers = 2, // answers about its structure and properties are kept while it tells of their changes
    Frame = 4, // an ancestor of a window whose place and visibility are kept: its structure events
};

class EventMasks {
public:
    explicit EventMasks(xcb_connection_t* connection);

    // The window's mask is sent again when the change of users changes it.
    void add(xcb_window_t w, Interest interest);
    void remove(xcb_window_t w, Interest interest);
    bool has(xcb_window_t w, Interest interest) const;
    // The events the server has been asked to send of the window.
    std::uint32_t mask(xcb_window_t w) const;
    // The window is gone: the server dropped its mask with it, and nothing is sent.
    void forget(xcb_window_t w);

private:
    xcb_connection_t* m_connection;
    std::map<xcb_window_t, std::uint8_t> m_users;
};

}
