// portable: built and tested for Windows too
#include "dock/types.hpp"

#include "dock/placement.hpp"
#include "mc/running.hpp"

namespace dock {

DockTarget default_dock_target()
{
    // The names are copied into strings the target owns, so it keeps no tie to the list they come
    // from.
    auto names = mc::launcher_process_names();
    return { std::vector<std::string>(names.begin(), names.end()), "minecraft launcher", 640, 400 };
}

DockConfig dock_config_for_text_scale(DockTarget target, double text_scale)
{
    DockConfig config;
    config.target = std::move(target);
    // Only these three sizes follow the text scale; the target passes through unscaled.
    config.panel_width = px(420, text_scale);
    config.tab_width = px(28, text_scale);
    config.tab_height = px(140, text_scale);
    return config;
}

}
