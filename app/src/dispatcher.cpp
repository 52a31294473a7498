/*
 * Maps the names of incoming calls to handlers and runs the one that matches. A table row holds
 * either an inline handler, whose value or error the dispatcher itself passes to the responder, or
 * a task starter, which takes the call over and has to see to its answer.
 */
#include "app/dispatcher.hpp"

#include "app/game.hpp"
#include "app/packs.hpp"
#include "app/setup_commands.hpp"
#include "app/setup_run.hpp"
#include "app/setup_status.hpp"
#include "app/setup_window.hpp"
#include "app/shell_commands.hpp"

namespace app {
namespace {

std::expected<host::Json, std::string> update_state(App& app, host::Invocation const&)
{
    return std::string(update_phase_name(app.update.get()));
}

void open_setup(App& app, host::Invocation call)
{
    setup_window_thread(app, SetupMode::Plain);
    call.responder.resolve(nullptr);
}

// Fill exactly one of the two handler slots in a row: dispatch_command tests only run_inline, so a
// row with both null would call a null pointer.
constexpr Command table[] = {
    {"update_state", update_state, nullptr},
    {"open_map", open_map, nullptr},
    {"open_mods_folder", open_mods_folder, nullptr},
    {"panel_info", panel_info, nullptr},
    {"panel_state", panel_state, nullptr},
    {"close_setup", close_setup, nullptr},
    {"open_launcher", open_launcher, nullptr},
    {"open_setup", nullptr, open_setup},
    {"server_status", nullptr, server_status},
    {"mods_report", nullptr, mods_report},
    {"xray_check", nullptr, xray_check},
    {"setup_state", nullptr, setup_state},
    {"setup_brief", nullptr, setup_brief},
    {"setup_run", nullptr, setup_run},
    {"preset_apply", nullptr, preset_apply},
    {"preset_reset", nullptr, preset_reset},
    {"keys_take", nullptr, keys_take},
    {"server_listed", nullptr, server_listed},
};

}

std::span<Command const> commands()
{
    return table;
}

// False means that no name matched and the call is still whole and unanswered, so the caller has
// to settle it.
bool dispatch_command(App& app, host::Invocation& call)
{
    for (auto const& command : table) {
        if (command.name != call.name) continue;
        if (command.run_inline) {
            auto answer = command.run_inline(app, call);
            if (answer) call.responder.resolve(std::move(*answer));
            else call.responder.reject(std::move(answer.error()));
        } else {
            // The call is moved away here, so after a true result the caller must not use it
            // again.
            command.start_task(app, std::move(call));
        }
        return true;
    }
    return false;
}

}
