#pragma once
// The panel window and the dock's way into the app: the dock thread opens and destroys the window labelled
// "panel" and tells the app when the panel comes and goes; the page in that window hears of it as
// "panel://changed" and asks `panel_state` for the flags.
#include "app/app.hpp"
#include "dock/follower.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view panel_label = "panel";
inline constexpr std::string_view panel_changed_event = "panel://changed";

// The window the dock shows beside the launcher: hidden until the dock places it.
host::WindowSpec panel_window_spec();

// Sends the named event, without a payload, to the window labelled "panel"; no such window is no
// failure. A name the host's rule refuses sends nothing and answers the failure.
std::expected<void, std::string> emit_to_panel(App& app, std::string_view name);

// Tells the panel's page that its flags changed; a failure is only logged.
void emit_panel_changed(App& app);

// The dock's host: opens, destroys and reports on the panel window. Each operation runs on the dock
// thread; what needs the main thread the host waits for there.
class PanelDockHost final : public dock::DockHost {
public:
    PanelDockHost(App& app, std::shared_ptr<PanelState> state);

    std::optional<dock::WindowId> open_panel_window() override;
    void destroy_panel_window() override;
    void panel_shown(bool intro) override;
    void panel_hidden() override;

    // Shows the panel window at a rectangle, or hides it, through the host, without waiting: the window's
    // toolkit owns it and would undo a change made behind its back. `native` is the handle the dock was
    // given; a request for a window that has since gone is dropped. Dock thread only.
    void place(dock::WindowId native, dock::Rect rect, bool keep_above);
    void hide(dock::WindowId native);

private:
    App& m_app;
    std::shared_ptr<PanelState> m_state;
    // The window last handed out, by the host's id and by its native handle.
    std::optional<std::pair<host::WindowId, dock::WindowId>> m_handed_out;
};

}
