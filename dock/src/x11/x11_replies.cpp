#include "x11_replies.hpp"

#include <cstdlib>
#include <memory>

namespace dock::x11 {
namespace {

// A question unasked for this many steps is no longer sent ahead: long enough to span the steps
// between two searches of the desktop or two looks for a covering window, short enough that a window
// gone for good stops being asked about.
constexpr std::uint64_t keep_steps = 16;
// Bounds one step's batch on a desktop crowded with windows.
constexpr std::size_t most_wanted = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}

XReplies::XReplies(xcb_connection_t* connection, xcb_window_t root) : m_connection(connection), m_root(root) { }

void XReplies::begin_step()
{
    m_in_step = true;
    m_fetched = false;
    ++m_step;
}

void XReplies::end_step()
{
    m_in_step = false;
    m_answers.clear();
    std::erase_if(m_wanted, [this](auto const& entry) { return m_step - entry.second >= keep_steps; });
}

unsigned int XReplies::send(Key const& key)
{
    switch (key.kind) {
    case Kind::Attributes:
        return xcb_get_window_attributes(m_connection, key.window).sequence;
    case Kind::Geometry:
        return xcb_get_geometry(m_connection, key.window).sequence;
    case Kind::Origin:
        return xcb_translate_coordinates(m_connection, key.window, m_root, 0, 0).sequence;
    case Kind::Property:
        return xcb_get_property(m_connection, 0, key.window, key.property, key.type, 0, key.length).sequence;
    }
    return 0;
}

// The error of a failed request is taken here too, so that it never reaches the event queue and wakes
// the thread for nothing.
XReplies::Answer XReplies::take(Key const& key, unsigned int sequence)
{
    Answer answer;
    xcb_generic_error_t* error = nullptr;
    switch (key.kind) {
    case Kind::Attributes: {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_connection, {sequence}, &error));
        if (reply) {
            answer.ok = true;
            answer.map_state = reply->map_state;
        }
        break;
    }
    case Kind::Geometry: {
        Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(m_connection, {sequence}, &error));
        if (reply) {
            answer.ok = true;
            answer.size = {reply->width, reply->height};
        }
        break;
    }
    case Kind::Origin: {
        Reply<xcb_translate_coordinates_reply_t> reply(
            xcb_translate_coordinates_reply(m_connection, {sequence}, &error));
        if (reply) {
            answer.ok = true;
            answer.origin = {reply->dst_x, reply->dst_y};
        }
        break;
    }
    case Kind::Property: {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, {sequence}, &error));
        if (reply) {
            answer.ok = true;
            answer.property.type = reply->type;
            answer.property.format = reply->format;
            answer.property.bytes.assign(static_cast<char const*>(xcb_get_property_value(reply.get())),
                static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        }
        break;
    }
    }
    std::free(error);
    return answer;
}

// Every request goes out before the first answer is waited for: the server answers them in order, so
// the thread waits once.
void XReplies::fetch(std::vector<Key> const& keys)
{
    std::vector<unsigned int> sequences;
    sequences.reserve(keys.size());
    for (Key const& key : keys) sequences.push_back(send(key));
    ++m_round_trips;
    for (std::size_t i = 0; i < keys.size(); ++i) m_answers[keys[i]] = take(keys[i], sequences[i]);
}

XReplies::Answer const& XReplies::ask(Key const& key)
{
    if (!m_in_step) {
        ++m_round_trips;
        m_direct = take(key, send(key));
        return m_direct;
    }
    if (auto it = m_answers.find(key); it != m_answers.end()) {
        m_wanted[key] = m_step;
        return it->second;
    }
    std::vector<Key> keys;
    if (!m_fetched) {
        m_fetched = true;
        for (auto const& entry : m_wanted) {
            if (keys.size() >= most_wanted) break;
            if (entry.first != key) keys.push_back(entry.first);
        }
    }
    keys.push_back(key);
    fetch(keys);
    if (m_wanted.size() < most_wanted || m_wanted.contains(key)) m_wanted[key] = m_step;
    return m_answers[key];
}

std::optional<std::uint8_t> XReplies::map_state(xcb_window_t w)
{
    Answer const& answer = ask({Kind::Attributes, w});
    if (!answer.ok) return std::nullopt;
    return answer.map_state;
}

std::optional<WindowSize> XReplies::size(xcb_window_t w)
{
    Answer const& answer = ask({Kind::Geometry, w});
    if (!answer.ok) return std::nullopt;
    return answer.size;
}

std::optional<WindowOrigin> XReplies::origin(xcb_window_t w)
{
    Answer const& answer = ask({Kind::Origin, w});
    if (!answer.ok) return std::nullopt;
    return answer.origin;
}

std::optional<PropertyValue> XReplies::property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint32_t length)
{
    Answer const& answer = ask({Kind::Property, w, property, type, length});
    if (!answer.ok) return std::nullopt;
    return answer.property;
}

}
