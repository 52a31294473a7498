#include "host/app_folders.hpp"

#include <cstdlib>
#include <optional>

namespace host {
namespace {

// An environment folder counts only when it is an absolute path: anything else would put the app's
// files relative to whatever folder the program was started in.
std::optional<std::filesystem::path> absolute_env(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::expected<std::filesystem::path, std::string> base_dir(char const* variable, char const* under_home)
{
    if (auto dir = absolute_env(variable)) return *dir;
    if (auto home = absolute_env("HOME")) return *home / under_home;
    return std::unexpected(std::string("the home folder is not known"));
}

}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string const& identifier)
{
    auto base = base_dir("XDG_CONFIG_HOME", ".config");
    if (!base) return base;
    return *base / identifier;
}

std::expected<std::filesystem::path, std::string> app_log_dir(std::string const& identifier)
{
    auto base = base_dir("XDG_STATE_HOME", ".local/state");
    if (!base) return base;
    return *base / identifier / "logs";
}

}
