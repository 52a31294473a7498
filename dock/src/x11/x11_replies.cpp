#include "x11_replies.hpp"

#include <set>

namespace dock::x11 {
namespace {

// A question unasked for this many steps is no longer sent ahead nor kept, and its window's events are
// let go: long enough to span the steps between two searches of the desktop or two looks for a covering
// window, short enough that a window gone for good stops being asked about.
constexpr std::uint64_t keep_steps = 16;
// Bounds one step's batch on a desktop crowded with windows.
constexpr std::size_t most_wanted = 4096;
// Frames within frames deeper than this are not followed: such a window's place is asked every step.
constexpr int deepest_frame = 8;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}

XReplies::XReplies(xcb_connection_t* connection, xcb_window_t root)
    : m_connection(connection), m_root(root), m_masks(connection)
{
}

void XReplies::begin_step()
{
    m_in_step = true;
    m_fetched = false;
    ++m_step;
    // The changes the server told of since the last read drop their answers before this step uses any.
    take_events(true);
}

void XReplies::end_step()
{
    m_in_step = false;
    m_answers.clear();
    std::erase_if(m_wanted, [this](auto const& entry) { return m_step - entry.second >= keep_steps; });
    std::erase_if(m_kept, [this](auto const& entry) { return !m_wanted.contains(entry.first); });
    release_unwanted();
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

void XReplies::select(xcb_window_t w, Interest interest, std::uint64_t from)
{
    m_masks.add(w, interest);
    std::uint32_t const mask = m_masks.mask(w);
    Watch& watch = m_watches[w];
    if ((mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY) && watch.structure_from == 0) watch.structure_from = from;
    if ((mask & XCB_EVENT_MASK_PROPERTY_CHANGE) && watch.property_from == 0) watch.property_from = from;
}

// The lowest window on the way from `w` to the root window whose parent is not known yet, when all
// below it tell of their changes.
std::optional<xcb_window_t> XReplies::first_unknown_parent(xcb_window_t w) const
{
    for (int depth = 0; depth <= deepest_frame && w != m_root; ++depth) {
        auto watch = m_watches.find(w);
        if (watch == m_watches.end() || watch->second.structure_from == 0) return std::nullopt;
        if (!watch->second.parent) return w;
        w = *watch->second.parent;
    }
    return std::nullopt;
}

// A property's answer holds while the window tells of the property's changes. Where a window is and
// whether it shows depend on every frame up to the root window as well: a window manager moves and
// hides the frame it put the window in, and the window itself hears nothing of that.
bool XReplies::keepable(Key const& key, std::uint64_t fetch) const
{
    auto const told = [fetch](std::uint64_t from) { return from != 0 && from <= fetch; };
    if (key.kind == Kind::Property) {
        auto watch = m_watches.find(key.window);
        return watch != m_watches.end() && told(watch->second.property_from);
    }
    xcb_window_t w = key.window;
    for (int depth = 0; depth <= deepest_frame; ++depth) {
        if (w == m_root && depth > 0) return true; // the root window neither moves nor hides
        auto watch = m_watches.find(w);
        if (watch == m_watches.end() || !told(watch->second.structure_from)) return false;
        if (w == m_root) return true;
        if (!watch->second.parent) return false;
        w = *watch->second.parent;
    }
    return false;
}

bool XReplies::sits_in(xcb_window_t w, xcb_window_t ancestor) const
{
    for (int depth = 0; depth <= deepest_frame; ++depth) {
        if (w == ancestor) return true;
        auto watch = m_watches.find(w);
        if (watch == m_watches.end() || !watch->second.parent) return false;
        w = *watch->second.parent;
    }
    return false;
}

// Every request goes out before the first answer is waited for: the server answers them in order, so
// the thread waits once. The windows' events are selected first, so that any change after an answer is
// told; a frame found on the way is selected for the next fetch, whose answers it can then back.
void XReplies::fetch(std::vector<Key> const& keys)
{
    std::uint64_t const fetch = ++m_fetches;
    for (Key const& key : keys)
        if (key.window != XCB_WINDOW_NONE) select(key.window, Interest::Answers, fetch);
    std::vector<std::pair<xcb_window_t, unsigned int>> trees;
    std::set<xcb_window_t> asked;
    for (Key const& key : keys) {
        if (key.kind == Kind::Property) continue;
        if (auto unknown = first_unknown_parent(key.window); unknown && asked.insert(*unknown).second)
            trees.emplace_back(*unknown, xcb_query_tree(m_connection, *unknown).sequence);
    }
    std::vector<unsigned int> sequences;
    sequences.reserve(keys.size());
    for (Key const& key : keys) sequences.push_back(send(key));
    ++m_round_trips;
    for (auto const& [w, sequence] : trees) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(m_connection, {sequence}, &error));
        std::free(error);
        auto watch = m_watches.find(w);
        if (!reply || watch == m_watches.end()) continue;
        watch->second.parent = reply->parent;
        if (reply->parent != m_root && reply->parent != XCB_WINDOW_NONE)
            select(reply->parent, Interest::Frame, fetch + 1);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Answer answer = take(keys[i], sequences[i]);
        if (answer.ok && keepable(keys[i], fetch)) m_kept[keys[i]] = answer;
        m_answers[keys[i]] = std::move(answer);
    }
    // Events that came with the answers may be newer than them: what they change is not kept.
    take_events(false);
}

XReplies::Answer const& XReplies::ask(Key const& key)
{
    if (!m_in_step) {
        ++m_round_trips;
        m_direct = take(key, send(key));
        return m_direct;
    }
    auto const want = [&] {
        if (m_wanted.size() < most_wanted || m_wanted.contains(key)) m_wanted[key] = m_step;
    };
    if (auto it = m_answers.find(key); it != m_answers.end()) {
        want();
        return it->second;
    }
    if (auto it = m_kept.find(key); it != m_kept.end()) {
        want();
        return m_answers[key] = it->second;
    }
    std::vector<Key> keys;
    if (!m_fetched) {
        m_fetched = true;
        for (auto const& entry : m_wanted) {
            if (keys.size() >= most_wanted) break;
            if (entry.first != key && !m_kept.contains(entry.first) && !m_answers.contains(entry.first))
                keys.push_back(entry.first);
        }
    }
    keys.push_back(key);
    fetch(keys);
    want();
    return m_answers[key];
}

Event XReplies::next_event()
{
    if (m_events.empty()) take_events(true);
    if (m_events.empty()) return nullptr;
    Event event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

// Events are noted as they are read, in the order the server sent them.
void XReplies::take_events(bool read_socket)
{
    for (;;) {
        xcb_generic_event_t* event
            = read_socket ? xcb_poll_for_event(m_connection) : xcb_poll_for_queued_event(m_connection);
        if (!event) return;
        note(event);
        m_events.emplace_back(event);
    }
}

void XReplies::note(xcb_generic_event_t const* event)
{
    switch (event->response_type & 0x7f) {
    case 0: {
        // Events were selected on a window that was gone by then.
        auto const* e = reinterpret_cast<xcb_generic_error_t const*>(event);
        if (e->error_code == XCB_WINDOW && e->major_code == XCB_CHANGE_WINDOW_ATTRIBUTES) gone(e->resource_id);
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto const* e = reinterpret_cast<xcb_property_notify_event_t const*>(event);
        std::erase_if(m_kept, [e](auto const& entry) {
            return entry.first.kind == Kind::Property && entry.first.window == e->window && entry.first.property == e->atom;
        });
        return;
    }
    case XCB_CONFIGURE_NOTIFY:
        moved(reinterpret_cast<xcb_configure_notify_event_t const*>(event)->window);
        return;
    case XCB_MAP_NOTIFY:
        moved(reinterpret_cast<xcb_map_notify_event_t const*>(event)->window);
        return;
    case XCB_UNMAP_NOTIFY:
        moved(reinterpret_cast<xcb_unmap_notify_event_t const*>(event)->window);
        return;
    case XCB_GRAVITY_NOTIFY:
        moved(reinterpret_cast<xcb_gravity_notify_event_t const*>(event)->window);
        return;
    case XCB_CIRCULATE_NOTIFY:
        moved(reinterpret_cast<xcb_circulate_notify_event_t const*>(event)->window);
        return;
    case XCB_REPARENT_NOTIFY:
        reparented(reinterpret_cast<xcb_reparent_notify_event_t const*>(event)->window);
        return;
    case XCB_DESTROY_NOTIFY:
        gone(reinterpret_cast<xcb_destroy_notify_event_t const*>(event)->window);
        return;
    default:
        return;
    }
}

// The window, or a frame it sits in, moved, changed size, showed or hid: where the windows inside it
// are and whether they show is asked again.
void XReplies::moved(xcb_window_t w)
{
    std::erase_if(m_kept, [&](auto const& entry) { return entry.first.kind != Kind::Property && sits_in(entry.first.window, w); });
}

void XReplies::reparented(xcb_window_t w)
{
    moved(w);
    std::erase_if(m_kept, [w](auto const& entry) { return entry.first.window == w; });
    if (auto watch = m_watches.find(w); watch != m_watches.end()) watch->second.parent.reset();
}

// The server dropped the window's event mask with it; an id may come back as another window.
void XReplies::gone(xcb_window_t w)
{
    reparented(w);
    m_watches.erase(w);
    for (auto& [window, watch] : m_watches)
        if (watch.parent == w) watch.parent.reset();
    m_masks.forget(w);
}

// Windows no longer asked about, and frames of none of those, stop sending events.
void XReplies::release_unwanted()
{
    std::set<xcb_window_t> asked;
    std::set<xcb_window_t> frames;
    for (auto const& entry : m_wanted) {
        Key const& key = entry.first;
        asked.insert(key.window);
        if (key.kind == Kind::Property) continue;
        auto watch = m_watches.find(key.window);
        for (int depth = 0; depth < deepest_frame && watch != m_watches.end() && watch->second.parent; ++depth) {
            xcb_window_t const parent = *watch->second.parent;
            if (parent == m_root || !frames.insert(parent).second) break;
            watch = m_watches.find(parent);
        }
    }
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        xcb_window_t const w = it->first;
        if (!asked.contains(w)) m_masks.remove(w, Interest::Answers);
        if (!frames.contains(w)) m_masks.remove(w, Interest::Frame);
        std::uint32_t const mask = m_masks.mask(w);
        Watch& watch = it->second;
        if (!(mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) watch.property_from = 0;
        if (!(mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            watch.structure_from = 0;
            watch.parent.reset();
        }
        if (!asked.contains(w) && !frames.contains(w)) it = m_watches.erase(it);
        else ++it;
    }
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
