/*
 * Reads a folder path from an environment variable and warns when the value has to be ignored.
 */
#include "app/env.hpp"

#include "app/log.hpp"
#include "mc/folders.hpp"

#include <mutex>
#include <set>

namespace app {

std::optional<std::filesystem::path> env_folder(char const* name)
{
    auto setting = mc::folder_from_environment(name);
    if (setting.ignored) {
        // Shared by all callers and guarded by the lock, so each variable name is warned about
        // once per process, whichever thread asks first.
        static std::mutex lock;
        static std::set<std::string> told;
        std::lock_guard guard(lock);
        if (told.insert(name).second)
            log("panel_app_lib")->warn("app: {} is empty or not an absolute folder, so it counts as unset", name);
    }
    return setting.path;
}

}
