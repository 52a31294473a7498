#pragma once
// The page's commands: one table, one entry per command name.
#include "app/app.hpp"

#include <expected>
#include <span>
#include <string_view>

namespace app {

// Inline commands answer on the main thread before the dispatcher returns; the others take the whole
// call and answer through its responder when they are done.
using InlineCommand = std::expected<host::Json, std::string> (*)(App& app, host::Invocation const& call);
using TaskCommand = void (*)(App& app, host::Invocation call);

struct Command {
    std::string_view name;
    InlineCommand run_inline = nullptr;
    TaskCommand start_task = nullptr;
};

std::span<Command const> commands();

// Takes the call when its name is in the table, compared byte for byte; a call not taken is refused
// by the host with "command <name> not found".
bool dispatch_command(App& app, host::Invocation& call);

}
