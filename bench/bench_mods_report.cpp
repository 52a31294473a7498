// Makes the mods report of the setup's own installation, as the page's mods_report command does, and
// prints a summary, so the script can compare its time and memory with sha512sum and unzip reading the
// same bytes.
#include "app/config.hpp"
#include "app/game.hpp"
#include "mc/pack_source.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: PANEL_GAME_DIR=... PANEL_OWN_DIR=... bench_mods_report CONFIG_DIR\n");
        return 2;
    }
    auto const start = std::chrono::steady_clock::now();
    std::filesystem::path config = argv[1];
    char const* own = std::getenv("PANEL_OWN_DIR");
    auto manifest = mc::load_pack_manifest(config);
    if (!manifest || manifest->warning || !own) {
        std::fprintf(stderr, "the pack index was not taken: %s\n",
            manifest ? manifest->warning.value_or("PANEL_OWN_DIR is not set").c_str() : manifest.error().c_str());
        return 1;
    }
    app::ModsReportInput input { app::load_config(config), std::move(manifest->index), std::filesystem::path(own) };
    auto report = app::make_mods_report(input);
    auto const ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("mods %zu, pack total %llu present %llu, problems %zu in %.1f ms\n", report["mods"].size(),
        static_cast<unsigned long long>(report["pack"]["total"].get<std::uint64_t>()),
        static_cast<unsigned long long>(report["pack"]["present"].get<std::uint64_t>()), report["problems"].size(), ms);
    return report["pack"]["present"] == report["pack"]["total"] ? 0 : 1;
}
