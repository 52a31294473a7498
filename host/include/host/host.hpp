#pragma once
// The desktop web-view framework as the app sees it: labelled windows showing the app's page, commands
// from the page, events to a window, the tray, and the event loop. One implementation per platform.
//
// Thread rules: the loop, the ready hook, the command handler, tray menu callbacks and second-start
// callbacks run on the main thread. Calls marked "any thread" may come from other threads; they wait for
// the main thread where they need it, so they must never be made while holding a lock that main-thread
// code takes.
#include "host/asset_table.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

// Ordered, so answers and events keep the key order they were built in.
using Json = nlohmann::ordered_json;

// The promise of one command call. It answers once, from any thread; an answer for a window that has
// gone is dropped, and a responder that is destroyed unanswered rejects the call.
class Responder {
public:
    struct Target {
        virtual ~Target() = default;
        virtual void settle(std::expected<Json, std::string> answer) = 0;
    };

    explicit Responder(std::shared_ptr<Target> target) : m_target(std::move(target)) { }
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;
    Responder(Responder const&) = delete;
    Responder& operator=(Responder const&) = delete;
    ~Responder();

    void resolve(Json value);
    void reject(std::string text);

private:
    std::shared_ptr<Target> m_target;
};

inline constexpr std::string_view dropped_answer_text = "command dropped without an answer";

struct Invocation {
    std::string name;
    Json args;         // the argument object; an empty object when the page gave none
    std::string label; // the calling window's label
    Responder responder;
};

// Answers whether it took the call; a call not taken is rejected with "command <name> not found".
using CommandHandler = std::function<bool(Invocation&)>;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A normal window has the desktop's frame and takes the focus as asked. A panel is the dock's window: no
// frame and no shadow, no task-bar or pager entry, a utility window that never takes the focus, and the
// desktop's own close requests are refused (the dock alone decides when it goes).
enum class WindowKind { Normal, Panel };

struct WindowSpec {
    std::string label; // unique among the open windows
    std::string page;  // a path of the app's page with its query, such as "index.html?screen=setup"
    std::string title;
    double width = 800;  // inner size in logical pixels, rounded to the nearest pixel
    double height = 600;
    bool visible = true;
    bool focused = true;
    Rgba background{8, 7, 7, 255};
    WindowKind kind = WindowKind::Normal;
};

using WindowId = std::uint64_t;

// Where a window is shown, in the desktop's pixels; keep_above floats it over ordinary windows.
struct WindowPlace {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool keep_above = false;
    bool operator==(WindowPlace const&) const = default;
};

enum class WindowOp { Unminimize, Show, Focus, Close, Destroy };

struct TrayItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::optional<std::vector<std::uint8_t>> rgba; // a square picture, 4 bytes a pixel, rows top down
    int side = 0;
    std::vector<TrayItem> items;
    std::function<void(std::string const& id)> on_menu; // on the main thread
};

using ReadyHook = std::function<std::expected<void, std::string>()>;

class Host {
public:
    virtual ~Host() = default;

    // Runs the event loop until exit(); on_ready runs once on the main thread before any window.
    // A failing hook ends the loop with code 1 after "Failed to setup app: <error>" on standard error.
    // Closing windows never ends the loop.
    virtual int run_loop(ReadyHook on_ready) = 0;
    // Any thread. Ends the loop; the first code asked for wins.
    virtual void exit(int code) = 0;
    // Any thread. Runs fn on the main thread, in the order posted.
    virtual void post(std::function<void()> fn) = 0;
    virtual bool is_main_thread() const = 0;
    // Runs on the main thread after the loop ended, before run_loop returns.
    virtual void on_exit(std::function<void()> fn) = 0;

    virtual void set_asset_table(AssetTable const* table) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;

    // Any thread; waits until the native window exists. The page loads afterwards.
    virtual std::expected<WindowId, std::string> create_window(WindowSpec const& spec) = 0;
    // Any thread.
    virtual std::optional<WindowId> find_window(std::string const& label) = 0;
    virtual std::expected<void, std::string> window_op(WindowId id, WindowOp op) = 0;
    virtual std::optional<double> primary_monitor_logical_height() = 0;

    // Any thread; waits for the main thread. The window system's own id of the window (an X window id),
    // which other clients of the display see.
    virtual std::expected<std::uint64_t, std::string> native_handle(WindowId id)
    {
        (void)id;
        return std::unexpected(std::string("this host has no native windows"));
    }
    // Any thread; posted to the main thread, never waited for, so the caller can never be held up by it.
    // Shows the window at `place` without giving it the focus; a window that has gone is passed over.
    virtual void place_window(WindowId id, WindowPlace place)
    {
        (void)id;
        (void)place;
    }
    // Any thread; posted like place_window. Hides the window.
    virtual void hide_window(WindowId id) { (void)id; }

    // Any thread. Sends a named event with a JSON payload to the window of that label; no such window is
    // no failure. Names hold ASCII letters, digits, "-", "/", ":" and "_" only.
    virtual std::expected<void, std::string> emit(std::string const& label, std::string const& name,
        Json const& payload) = 0;

    // Main thread. A missing tray host is no failure: the icon then simply does not show.
    virtual std::expected<void, std::string> create_tray(TraySpec spec) = 0;
};

// The event-name rule of emit().
bool is_event_name(std::string_view name);

}
