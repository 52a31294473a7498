#include "app/env.hpp"

#include "app/log.hpp"
#include "mc/text.hpp"

#include <cstdlib>
#include <mutex>
#include <set>

namespace app {

std::optional<std::string> env_text(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || !mc::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> env_folder(char const* name)
{
    auto value = env_text(name);
    if (!value) return std::nullopt;
    std::filesystem::path path(std::u8string(value->begin(), value->end()));
    if (!value->empty() && path.is_absolute()) return path;

    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard guard(lock);
    if (told.insert(name).second)
        log("panel_app_lib")->warn("app: {} is {}, so it counts as unset", name,
            value->empty() ? "empty" : "not an absolute folder");
    return std::nullopt;
}

}
