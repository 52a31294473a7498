/*
 * Tells whether the game or its launcher is running by looking at process names, process paths and
 * a named mutex.
 */
#include "mc/running.hpp"

#include "text/unicode.hpp"
#include "os/processes.hpp"

#include <array>
#include <string>

namespace mc {

std::span<std::string const> launcher_process_names()
{
    static std::array<std::string, 2> const names { "minecraft.exe", "minecraftlauncher.exe" };
    return names;
}

bool is_game_running()
{
    static std::array<std::string, 2> const names { "javaw.exe", "java.exe" };
    for (auto const& path : os::session_processes(names)) {
        if (!path)
            continue;
        std::string lower = text::to_lower(*path);
        // Other Java programs have the same process names, so the path must also hold one of these
        // folder name parts.
        if (lower.find("java-runtime-") != std::string::npos || lower.find("jre-legacy") != std::string::npos)
            return true;
    }
    return false;
}

bool is_launcher_running(bool game_dir_default)
{
    // Outside the default game folder the answer is false, whatever is running.
    if (!game_dir_default)
        return false;
    if (!os::session_processes(launcher_process_names()).empty())
        return true;
    return os::named_mutex_state("MojangLauncher") != os::NamedMutex::Missing;
}

}
