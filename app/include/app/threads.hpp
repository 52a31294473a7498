#pragma once
// The threads the app starts: the short unnamed ones it never joins (opening the setup window, waiting
// for the mods update), the named ones that live as long as the program ("dock", "hosted", "update"),
// and a thread with a large stack of its own that the caller waits for. Each system starts and names
// threads its own way; nothing else in the app does.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace app {

// Starts `body` on a thread of its own, detached. A thread that cannot be started stops the program
// with "failed to spawn thread": what it was to do has no other way to happen.
void start_unnamed_thread(std::function<void()> body);

// Starts `body` on a detached thread called `name` (as debuggers and the system's tools show it) with a
// stack of `stack_size` bytes. The error is the system's text for a thread that cannot be started.
std::expected<void, std::string> start_named_thread(char const* name, std::size_t stack_size, std::function<void()> body);

// Runs `body` on a thread with a stack of `stack_size` bytes and returns when it has ended.
std::expected<void, std::string> run_on_own_stack(std::size_t stack_size, std::function<void()> body);

// Gives the calling thread a name, as start_named_thread does.
void name_this_thread(char const* name);

}
