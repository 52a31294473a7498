#pragma once
// The X11 window system of the dock thread: EWMH properties read through the thread's own xcb
// connection, and the panel moved through the program that owns it.
#include "dock/x11.hpp"
#include "x11_replies.hpp"

#include <xcb/xcb.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dock::x11 {

class X11Desktop final : public WindowSystem {
public:
    X11Desktop(xcb_connection_t* connection, xcb_window_t root, PanelActions actions);

    std::vector<WindowId> top_level_windows() override;
    WindowId top_window() override;
    WindowId window_below(WindowId w) override;
    std::string title(WindowId w) override;
    std::string class_name(WindowId w) override;
    bool is_window(WindowId w) override;
    bool is_visible(WindowId w) override;
    std::optional<bool> cloaked(WindowId w) override;
    bool is_minimised(WindowId w) override;
    bool is_maximised(WindowId w) override;
    std::optional<Rect> extended_frame_bounds(WindowId w) override;
    std::optional<Rect> window_rect(WindowId w) override;
    std::optional<Rect> restored_rect(WindowId w) override;
    WindowStyle style(WindowId w) override;
    bool has_owner(WindowId w) override;
    WindowId root(WindowId w) override;
    Pid window_pid(WindowId w) override;
    WindowId foreground() override;
    std::optional<Rect> work_area(WindowId w) override;
    std::optional<std::uint32_t> monitor_dpi(WindowId w) override;
    std::optional<std::uint32_t> primary_monitor_dpi() override;
    int small_icon_metric(std::optional<std::uint32_t> dpi) override;
    std::vector<Pid> processes_by_name(std::span<std::string const> names, bool first_only) override;
    std::optional<std::string> process_image_path(Pid pid) override;
    Pid own_pid() override;
    void move_window(WindowId w, Rect rect, ZOrder order) override;
    void restack_window(WindowId w, ZOrder order) override;
    void hide_window(WindowId w) override;
    void prepare_panel_window(WindowId w) override;

    // For the driver. What is read between the two ends of a step is read in one round trip at most,
    // and not at all when the server told of no change since the answers were read.
    void begin_step() { m_replies.begin_step(); }
    void end_step() { m_replies.end_step(); }
    std::uint64_t round_trips() const { return m_replies.round_trips(); }
    // The connection's events are read here and nowhere else: each may drop answers kept between steps.
    Event next_event() { return m_replies.next_event(); }
    EventMasks& masks() { return m_replies.masks(); }
    xcb_atom_t atom(std::string_view name);
    std::vector<xcb_window_t> client_list();
    std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type);
    xcb_window_t root_window() const { return m_root; }

private:
    std::vector<xcb_atom_t> wm_state(WindowId w);
    bool has_state(WindowId w, std::string_view state);
    void send_to_manager(xcb_window_t w, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2,
        std::uint32_t d3 = 0);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    XReplies m_replies;
    PanelActions m_actions;
    std::uint32_t m_dpi;
    std::map<std::string, xcb_atom_t, std::less<>> m_atoms;
    std::vector<WindowId> m_walk; // the z-order of the current walk, top first
    // The panel windows handed to the dock, with whether each floats above ordinary windows.
    std::map<WindowId, bool> m_panels;
};

}
