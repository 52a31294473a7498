#pragma once
// The process's environment variables, read afresh at every call.
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The value as UTF-8 (bad sequences replaced); nothing when the variable is not set. A set but empty
// variable answers an empty text.
std::optional<std::string> environment_variable(std::string_view name);

}
