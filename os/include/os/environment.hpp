#pragma once
// The process's environment variables, read afresh at every call.
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The value as UTF-8 (bad sequences replaced); nothing when the variable is not set. A set but empty
// variable answers an empty text.
std::optional<std::string> environment_variable(std::string_view name);

// The value only when it is valid Unicode (UTF-8 here, UTF-16 on Windows); a value that is not counts as
// unset, for settings where a replaced character would change what the value names.
std::optional<std::string> environment_text(std::string_view name);

}
