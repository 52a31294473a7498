#pragma once
// What the GTK host's files share: the open windows, the loop and the hooks the app gave. Each file of
// host/gtk does one job on this state; only the main thread touches the GTK and WebKit objects.
#include "host/gtk_host.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace host {

inline constexpr std::string_view app_origin = "app://localhost/";

// True for addresses of the app's own page.
bool on_app_origin(char const* uri);

// Lets the program live on when another client destroys one of its windows; the display must be open.
void outlive_vanished_windows();

// The JSON text of a value as the page gets it: ASCII only, so that no line or paragraph separator ever
// reaches the page as raw text.
std::string page_json(Json const& value);

struct Window {
    WindowId id = 0;
    std::string label;
    std::string token; // proves that a command comes from this window's bridge
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
};

struct GtkHost::Impl {
    GtkHostOptions options;
    std::thread::id main_thread = std::this_thread::get_id();
    GMainLoop* loop = nullptr;
    std::atomic<bool> exiting = false;
    std::atomic<int> exit_code = 0;
    std::vector<std::function<void()>> exit_hooks;

    WebKitWebContext* context = nullptr;
    AssetTable const* assets = nullptr;
    CommandHandler commands;

    std::mutex windows_lock; // guards the map, never held across a call into GTK or the app
    std::map<WindowId, std::shared_ptr<Window>> windows;
    WindowId next_id = 1;

    AppIndicator* indicator = nullptr;
    GtkWidget* tray_menu = nullptr;
    GDBusConnection* session_bus = nullptr; // the one the indicator found, kept for the process's life
    std::map<std::string, GtkWidget*> tray_items;
    std::function<void(std::string const&)> on_tray_menu;

    std::optional<SingleInstance> single_instance;

    GtkHost* self = nullptr;

    // Any thread: runs fn on the main thread, in the order posted.
    void post(std::function<void()> fn);

    // Runs fn on the main thread and waits for it; inline when already there.
    template<class T>
    T call_on_main(std::function<T()> fn)
    {
        if (std::this_thread::get_id() == main_thread) return fn();
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
        return future.get();
    }

    // Window bookkeeping (windows.cpp).
    std::shared_ptr<Window> window_by_id(WindowId id);
    std::shared_ptr<Window> window_by_label(std::string const& label);
    std::shared_ptr<Window> window_by_content(WebKitUserContentManager* content);
    std::expected<WindowId, std::string> make_window(WindowSpec const& spec);

    // Page serving (page_serving.cpp): the app:// scheme on the context.
    void serve_pages();
    void serve(WebKitURISchemeRequest* request);

    // The bridge (bridge.cpp): the page-side script and its message handler on a window's content.
    void add_bridge(Window& window);
    void take_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply);
    void send_event(std::string const& label, std::string const& name, std::string const& payload);

    // Test builds only (test_hooks.cpp).
    void add_test_hooks();
};

}
