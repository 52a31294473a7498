/*
 * Loads the pack manifest and logs its warning, if it has one, once per text in the life of the
 * process.
 */
#include "app/pack_manifest.hpp"

#include "app/log.hpp"

#include <mutex>
#include <set>

namespace app {
namespace {

bool first_time(std::string const& text)
{
    static std::mutex lock;
    static auto* seen = new std::set<std::string>; // never destroyed: worker threads may log while the process ends
    std::lock_guard guard(lock);
    return seen->insert(text).second;
}

}

std::expected<mc::PackManifest, std::string> load_pack_manifest(std::optional<os::Path> const& config_dir)
{
    auto manifest = mc::load_pack_manifest(config_dir);
    // A warning does not fail the load. The order matters: first_time records the text it is
    // given, so it is asked last.
    if (manifest && manifest->warning && first_time(*manifest->warning))
        log("panel_app_lib::setup")->warn("{}", *manifest->warning);
    return manifest;
}

}
