#pragma once
// The commands that change the game's settings after a setup, without a whole run: a graphics preset put
// in or taken out, the server's key layout taken, and the server put into the game's multiplayer list.
#include "app/app.hpp"
#include "mc/settings_edits.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view close_game_text = "Close the game first, then try again.";
inline constexpr std::string_view run_setup_first_text = "Run the setup first.";
inline constexpr std::string_view game_never_saved_text
    = "The game has not saved its settings for this installation yet. Start the game once, close it, then try again.";
inline constexpr std::string_view settings_not_changed_text = "The game's settings were not changed: ";

// Logs every file the change left alone; options.txt left alone (the last reason counts) is the failure.
std::optional<std::string> settings_not_changed_message(mc::EditOutcome outcome);

// "preset" must be a text; anything else is refused with a text naming the argument.
std::expected<std::string, std::string> decode_preset_apply_args(host::Json const& args);

// The guarded works; a failure is the player's text.
std::expected<void, std::string> preset_apply_work(App const& app, std::string const& preset);
std::expected<void, std::string> preset_reset_work(App const& app);
std::expected<void, std::string> keys_take_work(App const& app);
// Whether the multiplayer list now holds the server; never a failure.
bool server_listed_work(App const& app);

// The commands.
void preset_apply(App& app, host::Invocation call);
void preset_reset(App& app, host::Invocation call);
void keys_take(App& app, host::Invocation call);
void server_listed(App& app, host::Invocation call);

}
