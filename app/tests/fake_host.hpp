#pragma once
// A host that records what the app asks of it, for tests of the app's own rules.
#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "host/host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordingTarget final : host::Responder::Target {
    std::optional<std::expected<host::Json, std::string>> answer;
    std::mutex lock;
    std::condition_variable settled;

    void settle(std::expected<host::Json, std::string> a) override
    {
        {
            std::lock_guard guard(lock);
            answer = std::move(a);
        }
        settled.notify_all();
    }

    // The answer of a call that settles on another thread; a generous limit keeps a lost answer from
    // hanging the test run.
    std::expected<host::Json, std::string> wait()
    {
        std::unique_lock guard(lock);
        if (!settled.wait_for(guard, std::chrono::seconds(120), [this] { return answer.has_value(); }))
            return std::unexpected(std::string("no answer within two minutes"));
        return *answer;
    }
};

class FakeHost final : public host::Host {
public:
    struct Event {
        std::string label, name;
        host::Json payload;
    };

    std::mutex lock;
    std::vector<host::WindowSpec> created;
    std::vector<std::pair<host::WindowId, host::WindowOp>> ops;
    std::vector<Event> events;
    std::optional<int> exit_code;
    std::optional<double> monitor_height = 1080;
    std::vector<host::TraySpec> trays;
    std::optional<std::string> tray_failure; // what create_tray answers instead of making one
    std::thread::id main_thread = std::this_thread::get_id();
    // Windows destroyed through window_op: no longer found, and without a native handle.
    std::set<host::WindowId> destroyed;
    std::vector<std::pair<host::WindowId, std::optional<host::WindowPlace>>> placed; // nullopt: hidden
    bool fail_create = false;
    bool fail_handle = false;
    bool fail_emit = false;
    // Called with each event sent, outside the lock, as a page that reacts to it at once would.
    std::function<void(Event const&)> on_emit;

    int run_loop(host::ReadyHook) override { return 0; }
    void exit(int code) override
    {
        std::lock_guard guard(lock);
        if (!exit_code) exit_code = code;
    }
    void post(std::function<void()> fn) override { fn(); }
    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread; }
    void on_exit(std::function<void()>) override { }
    void set_asset_table(host::AssetTable const*) override { }
    void set_command_handler(host::CommandHandler) override { }
    std::expected<host::WindowId, std::string> create_window(host::WindowSpec const& spec) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the window takes a moment to exist
        std::lock_guard guard(lock);
        if (fail_create) return std::unexpected(std::string("the web view could not be made"));
        created.push_back(spec);
        return created.size();
    }
    std::optional<host::WindowId> find_window(std::string const& label) override
    {
        std::lock_guard guard(lock);
        for (std::size_t i = 0; i < created.size(); ++i)
            if (created[i].label == label && !destroyed.contains(i + 1)) return i + 1;
        return std::nullopt;
    }
    std::expected<void, std::string> window_op(host::WindowId id, host::WindowOp op) override
    {
        std::lock_guard guard(lock);
        ops.emplace_back(id, op);
        if (op == host::WindowOp::Destroy) destroyed.insert(id);
        return {};
    }
    std::expected<std::uint64_t, std::string> native_handle(host::WindowId id) override
    {
        std::lock_guard guard(lock);
        if (fail_handle || destroyed.contains(id) || id == 0 || id > created.size())
            return std::unexpected(std::string("the window has no X11 window"));
        return 0x2a00000 + id;
    }
    void place_window(host::WindowId id, host::WindowPlace place) override
    {
        std::lock_guard guard(lock);
        placed.emplace_back(id, place);
    }
    void hide_window(host::WindowId id) override
    {
        std::lock_guard guard(lock);
        placed.emplace_back(id, std::nullopt);
    }
    std::optional<double> primary_monitor_logical_height() override { return monitor_height; }
    std::expected<void, std::string> emit(std::string const& label, std::string const& name,
        host::Json const& payload) override
    {
        if (!host::is_event_name(name)) return std::unexpected(std::string("bad name"));
        {
            std::lock_guard guard(lock);
            if (fail_emit) return std::unexpected(std::string("the page is gone"));
            events.push_back({label, name, payload});
        }
        if (on_emit) on_emit({label, name, payload});
        return {};
    }
    std::expected<void, std::string> create_tray(host::TraySpec spec) override
    {
        if (tray_failure) return std::unexpected(*tray_failure);
        trays.push_back(std::move(spec));
        return {};
    }
};

// The app on a recording host, with the page's calls made through the dispatcher as the host makes them.
struct AppHarness {
    using Answer = std::optional<std::expected<host::Json, std::string>>;
    struct Dispatched {
        bool taken;
        Answer answer;
    };

    FakeHost host;
    app::AppContext context {{}, "Vashmorrow", "1.0.1", app::identifier, nullptr};
    app::UpdateState update;
    app::App app {host, context, std::make_shared<app::PanelState>(), update};

    Dispatched dispatch(std::string name, std::string label = "panel")
    {
        auto target = std::make_shared<RecordingTarget>();
        host::Invocation invocation {std::move(name), host::Json::object(), std::move(label), host::Responder(target)};
        bool taken = app::dispatch_command(app, invocation);
        return {taken, target->answer};
    }

    // A call to a task command, waited for until it answers.
    std::expected<host::Json, std::string> call_task(std::string name, std::string label = "panel")
    {
        auto target = std::make_shared<RecordingTarget>();
        host::Invocation invocation {std::move(name), host::Json::object(), std::move(label), host::Responder(target)};
        EXPECT_TRUE(app::dispatch_command(app, invocation)) << invocation.name;
        return target->wait();
    }
    // A call that may answer from the task pool, waited for; `target` is kept to see when it settles.
    Answer invoke(std::string name, host::Json args = host::Json::object(), std::string label = "setup")
    {
        auto target = start(std::move(name), std::move(args), std::move(label));
        return Answer(target->wait());
    }
    std::shared_ptr<RecordingTarget> start(std::string name, host::Json args = host::Json::object(),
        std::string label = "setup")
    {
        auto target = std::make_shared<RecordingTarget>();
        host::Invocation invocation {name, std::move(args), std::move(label), host::Responder(target)};
        EXPECT_TRUE(app::dispatch_command(app, invocation)) << name;
        return target;
    }

    // A call to a command the table holds.
    Answer call(std::string name, std::string label = "panel")
    {
        auto [taken, answer] = dispatch(name, std::move(label));
        EXPECT_TRUE(taken) << name;
        return answer;
    }
};

}
