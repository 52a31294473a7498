// Scans a mods folder as the mods report does and prints what it found, so the script can compare the
// time and memory with unzip reading the same entries.
#include "mc/mods.hpp"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_mods MODS_FOLDER\n");
        return 2;
    }
    auto const start = std::chrono::steady_clock::now();
    auto listing = mc::list_mods_folder(os::path_from_utf8(argv[1]));
    if (!listing) {
        std::fprintf(stderr, "cannot list %s: %s\n", argv[1], listing.error().text.c_str());
        return 1;
    }
    std::size_t mods = 0, fabric = 0, nested = 0, broken = 0;
    while (auto info = mc::scan_mods_folder(*listing)) {
        ++mods;
        fabric += info->meta.kind == mc::ModMeta::Kind::Fabric;
        broken += info->meta.kind == mc::ModMeta::Kind::Broken;
        nested += info->nested.size();
    }
    auto const ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("mods %zu fabric %zu nested %zu broken %zu in %.1f ms\n", mods, fabric, nested, broken, ms);
    return 0;
}
