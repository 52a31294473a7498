// fuzzes the app
// The page's arguments into the commands that only the setup window may run, called from the panel
// window through the real dispatcher. Whatever the arguments hold, the call is refused before any work:
// with the decoder's own text, naming the argument, when an argument cannot be decoded, else with the
// window refusal. Nothing is sent to a window and the setup flag stays free. Input: one byte choosing
// the command, then the argument object's JSON text as the page would send it.
#include "app/dispatcher.hpp"
#include "host/host.hpp"
#include "text/json.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view window_refusal = "Only the setup window can do this.";

// What the guarded commands accept, and so what a refusal for anything else must name.
struct Guarded {
    std::string_view name;
    // The argument that cannot be decoded, or nothing when every argument can.
    std::optional<std::string_view> (*undecodable)(host::Json const& args);
};

bool absent_or_null(host::Json const& args, char const* key)
{
    auto it = args.find(key);
    return it == args.end() || it->is_null();
}

std::optional<std::string_view> setup_run_args(host::Json const& args)
{
    if (!absent_or_null(args, "preset") && !args["preset"].is_string())
        return "preset";
    if (!absent_or_null(args, "gameKeys") && !args["gameKeys"].is_boolean())
        return "gameKeys";
    return std::nullopt;
}

std::optional<std::string_view> preset_apply_args(host::Json const& args)
{
    auto it = args.find("preset");
    if (it == args.end() || !it->is_string())
        return "preset";
    return std::nullopt;
}

std::optional<std::string_view> no_args(host::Json const&)
{
    return std::nullopt;
}

constexpr Guarded guarded[] = {
    {"setup_run", setup_run_args},
    {"preset_apply", preset_apply_args},
    {"keys_take", no_args},
    {"preset_reset", no_args},
    {"close_setup", no_args},
};

// A responder's answer, waited for: task commands may answer from another thread.
struct Waiting final : host::Responder::Target {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::expected<host::Json, std::string>> answer;

    void settle(std::expected<host::Json, std::string> a) override
    {
        std::lock_guard guard(lock);
        answer = std::move(a);
        changed.notify_all();
    }
    std::optional<std::expected<host::Json, std::string>> wait()
    {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return answer.has_value(); });
        return answer;
    }
};

// A host with no windows: anything the commands ask of it beyond looking up a window is a failure.
struct NoWindows final : host::Host {
    int run_loop(host::ReadyHook) override { return 0; }
    void exit(int) override { std::abort(); }
    void post(std::function<void()> fn) override { fn(); }
    bool is_main_thread() const override { return true; }
    void on_exit(std::function<void()>) override { }
    void set_asset_table(host::AssetTable const*) override { }
    void set_command_handler(host::CommandHandler) override { }
    std::expected<host::WindowId, std::string> create_window(host::WindowSpec const&) override { std::abort(); }
    std::optional<host::WindowId> find_window(std::string const&) override { return std::nullopt; }
    std::expected<void, std::string> window_op(host::WindowId, host::WindowOp) override { std::abort(); }
    std::optional<double> primary_monitor_logical_height() override { return 1080; }
    std::expected<void, std::string> emit(std::string const&, std::string const&, host::Json const&) override
    {
        std::abort();
    }
    std::expected<void, std::string> create_tray(host::TraySpec) override { std::abort(); }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto const& command = guarded[data[0] % std::size(guarded)];
    // A command that has not joined the table yet is left out, not counted as a failure.
    auto const& table = app::commands();
    if (std::find_if(table.begin(), table.end(), [&](auto const& c) { return c.name == command.name; }) == table.end())
        return 0;
    // The host hands over only an object, read by the project's JSON reader.
    auto args = text::parse_json_as<host::Json>(std::string_view(reinterpret_cast<char const*>(data + 1), size - 1));
    if (!args || !args->is_object())
        return 0;

    static NoWindows host;
    static app::AppContext context {{}, "Vashmorrow", "1.0.1", app::identifier, nullptr};
    static app::UpdateState update;
    static app::App app {host, context, std::make_shared<app::PanelState>(), update};

    auto target = std::make_shared<Waiting>();
    host::Invocation call {std::string(command.name), *args, "panel", host::Responder(target)};
    check(app::dispatch_command(app, call));
    auto answer = target->wait();
    check(answer && !answer->has_value());
    check(!app.setup_busy);
    std::string const& text = answer->error();
    if (auto bad = command.undecodable(*args))
        check(text != window_refusal && text.find(*bad) != std::string::npos);
    else
        check(text == window_refusal);
    return 0;
}
