#include "app/lib.hpp"

#include "app/dispatcher.hpp"
#include "app/hosted.hpp"
#include "app/log.hpp"
#include "app/tray.hpp"
#include "host/app_folders.hpp"
#include "host/gtk_host.hpp"
#include "host/single_instance.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <thread>

namespace app {
namespace {

constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;
constexpr int config_thread_failed = 101;

// Threads that are never joined may still run while the process ends, so nothing process-wide is ever
// destroyed: the log is flushed and the process leaves without running destructors.
[[noreturn]] void end_process(int code)
{
    flush_log();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

struct ContextBuild {
    std::optional<AppContext> context;
    std::string error;
};

void* build_context_thread(void* data)
{
    auto* build = static_cast<ContextBuild*>(data);
    auto context = build_app_context();
    if (context) build->context = std::move(*context);
    else build->error = context.error();
    return nullptr;
}

// The carried configuration is read on a thread with a large stack of its own, as the page's table and
// configuration may nest deeply.
AppContext context_on_config_thread()
{
    ContextBuild build;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, config_thread_stack);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, build_context_thread, &build);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", std::strerror(started));
        end_process(config_thread_failed);
    }
    pthread_join(thread, nullptr);
    if (!build.context) {
        std::fprintf(stderr, "the app configuration could not be made: %s\n", build.error.c_str());
        end_process(config_thread_failed);
    }
    return std::move(*build.context);
}

std::string current_folder()
{
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

// The test build starts the update with its own key and trust; the feed is the carried one, which the
// test's connect-to entries send to its loopback server.
void start_update_thread_for_tests(App& app, UpdateTesting const* testing)
{
    auto endpoint = app.context.config.value(nlohmann::ordered_json::json_pointer("/plugins/updater/endpoints/0"),
        std::string());
    auto feed = parse_address(endpoint);
    if (!feed) return;
    std::thread([&app, feed = *feed, testing] {
        pthread_setname_np(pthread_self(), "update");
        run_update_thread(app, feed, testing);
    }).detach();
}

}

std::expected<void, std::string> set_up_app(App& app)
{
    host::TraySpec tray;
    tray.id = "main";
    tray.tooltip = app.context.product_name;
    tray.items = tray_menu_items();
    tray.on_menu = [&app](std::string const& id) { on_tray_menu_event(app, id); };
    if (auto made = app.host.create_tray(std::move(tray)); !made) return made;
    start_site_fetch(app);
    return {};
}

void run(RunOptions options)
{
    auto instance = host::SingleInstance::claim(host::runtime_folder(identifier), identifier,
        host::SecondStart {options.args, current_folder()});
    if (!instance) {
        std::fprintf(stderr, "the running program could not be reached: %s\n", instance.error().c_str());
        end_process(1);
    }
    if (instance->role() == host::SingleInstance::Role::HandedOver) end_process(0);

    auto log_folder = host::app_log_dir(identifier);
    set_up_logging(log_folder ? &*log_folder : nullptr);

    auto panel = std::make_shared<PanelState>();
    auto* update = new UpdateState;

    auto* context = new AppContext(context_on_config_thread());

    auto gtk = host::GtkHost::create({identifier, options.automation, options.tray_item_on_sigusr1});
    if (!gtk) {
        std::fprintf(stderr, "error while building the app: %s\n", gtk.error().c_str());
        end_process(1);
    }
    auto* host = gtk->release();
    auto* app = new App {*host, *context, panel, *update};
    app->agent_testing = std::move(options.agent_testing);

    host->watch_second_starts(std::move(*instance), [app](host::SecondStart start) { on_second_start(*app, start); });
    host->set_asset_table(context->assets);
    host->set_command_handler([app](host::Invocation& call) { return dispatch_command(*app, call); });
    host->on_exit(flush_log);
    auto* update_testing = options.update_testing ? new UpdateTesting(*options.update_testing) : nullptr;
    int code = host->run_loop([app, update_testing] {
        auto ready = set_up_app(*app);
        if (update_testing) start_update_thread_for_tests(*app, update_testing);
        return ready;
    });
    end_process(code);
}

}
