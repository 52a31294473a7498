#pragma once
// The guard of the commands that change the player's game: only the setup window may start them, and at
// most one of them works at a time in the whole process. The one flag behind it, `App::setup_busy`, is
// the only serialisation there is; nothing queues behind it.
#include "app/app.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view only_setup_window_text = "Only the setup window can do this.";
inline constexpr std::string_view setup_at_work_text = "The setup is already at work.";
// The event that tells the panel to read the setup status again.
inline constexpr std::string_view setup_changed_event = "setup://changed";

// Stands for the taken flag; whoever holds it may change the game's files. Ending it gives the flag back.
class SetupBusyGuard {
public:
    SetupBusyGuard(SetupBusyGuard&& other) noexcept;
    SetupBusyGuard& operator=(SetupBusyGuard&& other) noexcept;
    SetupBusyGuard(SetupBusyGuard const&) = delete;
    SetupBusyGuard& operator=(SetupBusyGuard const&) = delete;
    ~SetupBusyGuard();

    // Gives the flag back now; later ends do nothing.
    void release();

private:
    friend std::expected<SetupBusyGuard, std::string> take_setup_busy(std::atomic<bool>& flag);
    friend std::expected<SetupBusyGuard, std::string> take_setup_busy(App& app);
    explicit SetupBusyGuard(std::atomic<bool>& flag) : m_flag(&flag) { }
    std::atomic<bool>* m_flag;
    // Counted up when the flag is taken and when it is given back, where the app keeps the count.
    std::atomic<std::uint64_t>* m_changes = nullptr;
};

// One exchange: the guard when the flag was free, else the refusal, leaving the flag to its holder.
std::expected<SetupBusyGuard, std::string> take_setup_busy(std::atomic<bool>& flag);
std::expected<SetupBusyGuard, std::string> take_setup_busy(App& app);

// The label must be exactly "setup": no other case, no blank around it.
bool is_setup_window(std::string_view label);

// What a guarded command does on the task pool; its failure is the player's text.
using GuardedWork = std::function<std::expected<void, std::string>()>;

// The part every guarded command shares once its arguments are decoded: the window test, the flag, then
// the work on the task pool. Whatever the work's outcome (a thrown fault included), the flag is given
// back first, the panel is told "setup://changed", and then the call answers the setup view read afresh,
// or the failure text. A refusal by the guard answers at once and changes, sends and logs nothing.
void start_guarded_work(App& app, host::Invocation call, GuardedWork work);

}
