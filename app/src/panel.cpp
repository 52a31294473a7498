/*
 * Connects the dock's view of the panel with the host's window and with the page inside it. The
 * dock receives a native handle from open_panel_window and passes it back to place and hide, which
 * act only if it is the one last handed out. Shown and intro are flags in the shared PanelState;
 * the event sent to the page carries no data and only tells it to look again.
 */
#include "app/panel.hpp"

#include "app/log.hpp"
#include "dock/placement.hpp"

namespace app {
namespace {

auto panel_log()
{
    return log("panel_app_lib::panel");
}

}

host::WindowSpec panel_window_spec()
{
    host::WindowSpec spec;
    spec.kind = host::WindowKind::Panel;
    spec.label = std::string(panel_label);
    spec.page = "index.html";
    spec.title = "Launcher side panel";
    spec.width = 420;
    spec.height = 640;
    // Made hidden and without focus, so that opening the window alone does not bring it up in
    // front of the player.
    spec.visible = false;
    spec.focused = false;
    spec.background = {8, 7, 7, 255};
    return spec;
}

std::expected<void, std::string> emit_to_panel(App& app, std::string_view name)
{
    if (!host::is_event_name(name)) return std::unexpected("the event name " + std::string(name) + " is not allowed");
    return app.host.emit(std::string(panel_label), std::string(name), nullptr);
}

void emit_panel_changed(App& app)
{
    // A failed send is only logged, as the flags already hold the new state.
    if (auto sent = emit_to_panel(app, panel_changed_event); !sent)
        panel_log()->warn("panel: could not tell the page about a change: {}", sent.error());
}

PanelDockHost::PanelDockHost(App& app, std::shared_ptr<PanelState> state) : m_app(app), m_state(std::move(state)) { }

std::optional<dock::WindowId> PanelDockHost::open_panel_window()
{
    // The window is looked up by its label first, so a second call reuses the one that exists.
    auto window = m_app.host.find_window(std::string(panel_label));
    if (!window) {
        auto made = m_app.host.create_window(panel_window_spec());
        if (!made) {
            panel_log()->error("panel: could not create the window: {}", made.error());
            return std::nullopt;
        }
        window = *made;
    }
    auto handle = m_app.host.native_handle(*window);
    if (!handle) {
        panel_log()->error("panel: could not create the window: {}", handle.error());
        return std::nullopt;
    }
    // The border colour is the compositor's on Windows; an X11 desktop draws none for a frameless window.
    m_handed_out = {*window, static_cast<dock::WindowId>(*handle)};
    return m_handed_out->second;
}

void PanelDockHost::destroy_panel_window()
{
    // The flag and the handle are cleared even if no window is found. Once the handle is gone, a
    // late place or hide with the old one does nothing.
    m_state->shown.exchange(false);
    m_handed_out.reset();
    auto window = m_app.host.find_window(std::string(panel_label));
    if (!window) return;
    if (auto destroyed = m_app.host.window_op(*window, host::WindowOp::Destroy); !destroyed)
        panel_log()->warn("panel: could not destroy the window: {}", destroyed.error());
}

void PanelDockHost::panel_shown(bool intro)
{
    // Shown before intro, and both before the event: a page that reads the flags on the event sees both.
    m_state->shown.exchange(true);
    // Set but not cleared here: showing the panel without an intro leaves an earlier request
    // standing.
    if (intro) m_state->intro.exchange(true);
    emit_panel_changed(m_app);
}

void PanelDockHost::panel_hidden()
{
    m_state->shown.exchange(false);
    emit_panel_changed(m_app);
}

void PanelDockHost::place(dock::WindowId native, dock::Rect rect, bool keep_above)
{
    // A handle from an earlier window is ignored, so it cannot move the present one.
    if (!m_handed_out || m_handed_out->second != native) return;
    m_app.host.place_window(m_handed_out->first,
        {rect.left, rect.top, dock::saturate_32(rect.width()), dock::saturate_32(rect.height()), keep_above});
}

void PanelDockHost::hide(dock::WindowId native)
{
    if (m_handed_out && m_handed_out->second == native) m_app.host.hide_window(m_handed_out->first);
}

}
