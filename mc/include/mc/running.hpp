#pragma once
// Whether the game or the launcher is running. Both scan the processes afresh at every call and may be
// called from any thread.
#include <span>
#include <string>

namespace mc {

// The launcher's executable names, in lower case: its processes tell that it runs, and the dock follows
// their windows.
std::span<std::string const> launcher_process_names();

// The game runs when a javaw.exe or java.exe of this session was started from the launcher's own Java
// runtime folders ("java-runtime-..." or "jre-legacy"); a system-wide Java does not count.
bool is_game_running();

// False at once when the game folder was set by PANEL_GAME_DIR (`game_dir_default` false); otherwise the
// launcher runs when its process is in this session, else when its named mutex exists or cannot be told
// apart from existing.
bool is_launcher_running(bool game_dir_default);

}
