#pragma once
// The host on GTK 3 with WebKitGTK 4.1 and an Ayatana AppIndicator tray. Pages are served under
// app://localhost/ from the asset table.
#include "host/host.hpp"
#include "host/single_instance.hpp"

#include <memory>

namespace host {

struct GtkHostOptions {
    std::string identifier;
    // Test builds only: lets WebKitWebDriver drive the windows.
    bool automation = false;
    // Test builds only: SIGUSR1 chooses this tray menu item, as a click on it would.
    std::string tray_item_on_sigusr1;
};

class GtkHost final : public Host {
public:
    // Opens the display, an X11 one where there is a choice (the dock follows X11 windows); nothing when
    // there is none.
    static std::expected<std::unique_ptr<GtkHost>, std::string> create(GtkHostOptions options);
    ~GtkHost() override;

    int run_loop(ReadyHook on_ready) override;
    void exit(int code) override;
    void post(std::function<void()> fn) override;
    bool is_main_thread() const override;
    void on_exit(std::function<void()> fn) override;

    void set_asset_table(AssetTable const* table) override;
    void set_command_handler(CommandHandler handler) override;

    std::expected<WindowId, std::string> create_window(WindowSpec const& spec) override;
    std::optional<WindowId> find_window(std::string const& label) override;
    std::expected<void, std::string> window_op(WindowId id, WindowOp op) override;
    std::optional<double> primary_monitor_logical_height() override;
    std::expected<std::uint64_t, std::string> native_handle(WindowId id) override;
    void place_window(WindowId id, WindowPlace place) override;
    void hide_window(WindowId id) override;

    std::expected<void, std::string> emit(std::string const& label, std::string const& name,
        Json const& payload) override;

    std::expected<void, std::string> create_tray(TraySpec spec) override;

    // Hands every later start of the program to on_second_start, on the main thread.
    void watch_second_starts(SingleInstance instance, std::function<void(SecondStart)> on_second_start);

    // Chooses a tray menu item as a click would; false when there is no such item.
    bool activate_tray_item(std::string const& id);

    struct Impl;

private:
    explicit GtkHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
