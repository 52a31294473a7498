/*
 * Reads the owner's settings the program carries; text that cannot be read gives a warning and
 * default settings, so callers need not handle an error.
 */
#include "app/owner_settings.hpp"

#include "app/log.hpp"
#include "carried_owner_settings.hpp"

namespace app {

mc::OwnerSettings load_owner_settings()
{
    return load_owner_settings_from(carried::owner_settings());
}

mc::OwnerSettings load_owner_settings_from(std::string_view text)
{
    auto settings = mc::read_owner_settings(text);
    if (!settings) {
        log("panel_app_lib::setup")->warn("setup: the owner's settings were left out: {}", settings.error());
        return {};
    }
    return std::move(*settings);
}

}
