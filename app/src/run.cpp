// The program's start around the start-up hook: single instance, log, shared state, the carried
// configuration, the platform's host and its event loop.
#include "app/lib.hpp"

#include "app/dispatcher.hpp"
#include "app/log.hpp"
#include "app/platform_host.hpp"
#include "app/threads.hpp"
#include "app/tray.hpp"
#include "host/app_folders.hpp"
#include "host/single_instance.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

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

// The carried configuration is read on a thread with a large stack of its own, as the page's table and
// configuration may nest deeply.
AppContext context_on_config_thread()
{
    std::optional<AppContext> built;
    std::string error;
    auto ran = run_on_own_stack(config_thread_stack, [&] {
        auto context = build_app_context();
        if (context) built = std::move(*context);
        else error = context.error();
    });
    if (!ran) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", ran.error().c_str());
        end_process(config_thread_failed);
    }
    if (!built) {
        std::fprintf(stderr, "the app configuration could not be made: %s\n", error.c_str());
        end_process(config_thread_failed);
    }
    return std::move(*built);
}

std::string current_folder()
{
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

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

    // Later starts reach the app on the main thread, once the loop runs and the app exists.
    auto* app_slot = new App*(nullptr);
    auto made = make_platform_host({identifier, options.automation, options.tray_item_on_sigusr1}, std::move(*instance),
        [app_slot](host::SecondStart start) {
            if (*app_slot != nullptr) on_second_start(**app_slot, start);
        });
    if (!made) {
        std::fprintf(stderr, "error while building the app: %s\n", made.error().c_str());
        end_process(1);
    }
    auto* host = made->release();
    auto* app = new App {*host, *context, panel, *update};
    app->agent_testing = std::move(options.agent_testing);
    if (options.update_testing) app->update_testing = new UpdateTesting(*options.update_testing);
    *app_slot = app;

    host->set_asset_table(context->assets);
    host->set_command_handler([app](host::Invocation& call) { return dispatch_command(*app, call); });
    host->on_exit(flush_log);
    int code = host->run_loop([app] { return set_up_app(*app, program_thread_starters()); });
    end_process(code);
}

}
