#pragma once
// The owner's settings as the program carries them, read and checked afresh at every call. A carried set
// that cannot be read or breaks a limit never reaches the game: it is left out whole, and the warning is
// logged again at every call.
#include "mc/owner_settings.hpp"

#include <string_view>

namespace app {

// The carried settings, or empty settings (with the warning logged) when they are refused.
mc::OwnerSettings load_owner_settings();

// The same for a given text: the carried one above, faulty ones in tests.
mc::OwnerSettings load_owner_settings_from(std::string_view text);

}
