/*
 * Keeps a set of user bits for each window and derives from it the single event mask the server is
 * given. Adding or removing a user compares the derived mask before and after, and a request goes
 * out only when the two differ; it is neither flushed nor waited for here.
 */
#include "x11_event_masks.hpp"

namespace dock::x11 {
namespace {

std::uint8_t bit(Interest interest)
{
    return static_cast<std::uint8_t>(interest);
}

std::uint32_t mask_of(std::uint8_t users)
{
    std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    // Two users can need the same mask: a window with Hooks (1) that gains Answers (2) holds 3 and
    // nothing is sent, while Frame (4) alone yields structure events without property changes.
    if (users & (bit(Interest::Hooks) | bit(Interest::Answers)))
        mask |= XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (users & bit(Interest::Frame)) mask |= XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    return mask;
}

}

EventMasks::EventMasks(xcb_connection_t* connection) : m_connection(connection) { }

// A window that has gone meanwhile answers with an error, which reaches the event queue: whoever reads
// events takes it as the window's end.
void EventMasks::add(xcb_window_t w, Interest interest)
{
    // A window not seen before starts with no users, so its first add sends a mask.
    std::uint8_t& users = m_users[w];
    std::uint32_t const before = mask_of(users);
    users |= bit(interest);
    std::uint32_t const after = mask_of(users);
    if (after != before) xcb_change_window_attributes(m_connection, w, XCB_CW_EVENT_MASK, &after);
}

void EventMasks::remove(xcb_window_t w, Interest interest)
{
    auto it = m_users.find(w);
    if (it == m_users.end() || !(it->second & bit(interest))) return;
    std::uint32_t const before = mask_of(it->second);
    it->second &= static_cast<std::uint8_t>(~bit(interest));
    // Worked out before the erase below, which leaves the iterator invalid.
    std::uint32_t const after = mask_of(it->second);
    if (it->second == 0) m_users.erase(it);
    if (after != before) xcb_change_window_attributes(m_connection, w, XCB_CW_EVENT_MASK, &after);
}

bool EventMasks::has(xcb_window_t w, Interest interest) const
{
    auto it = m_users.find(w);
    return it != m_users.end() && (it->second & bit(interest));
}

std::uint32_t EventMasks::mask(xcb_window_t w) const
{
    auto it = m_users.find(w);
    return it == m_users.end() ? std::uint32_t(XCB_EVENT_MASK_NO_EVENT) : mask_of(it->second);
}

void EventMasks::forget(xcb_window_t w)
{
    m_users.erase(w);
}

}
