// Times one settings-file editor on one file: the best of several runs, in microseconds, on stdout.
// bench/settings_editors.sh makes worst-case files near the 4 MiB limit and sets this against sha512sum.
#include "mc/graphics_mods.hpp"
#include "mc/options.hpp"
#include "mc/safe_write.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string read_all(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs prepare before each round outside the timed span and keeps the shortest time, which is the
// one least disturbed by other work on the machine. The -1 marks that no round has been timed yet.
long long best_of(int runs, std::function<void()> const& prepare, std::function<void()> const& work)
{
    long long best = -1;
    for (int i = 0; i < runs; ++i) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        work();
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        if (best < 0 || took < best)
            best = took;
    }
    return best;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s options|packs|sodium|iris|dh FILE\n", argv[0]);
        return 2;
    }
    std::string_view const kind = argv[1];
    std::string const text = read_all(argv[2]);
    // Adds up the sizes of the results and is printed at the end, so the compiler cannot drop the
    // timed work as unused.
    std::size_t sink = 0;
    auto nothing = [] {};
    long long micros = -1;
    if (kind == "options") {
        micros = best_of(5, nothing, [&] {
            // An editor that returns no text adds 0 to the sum; the time is still taken.
            sink += mc::write_options_preset(text, mc::Preset::Quality, 4671, 144).value_or("").size();
            sink += mc::reset_options_preset(text).size();
        });
    } else if (kind == "packs") {
        // On disk, as the setup does it: read, change the list, write safely.
        auto folder = std::filesystem::temp_directory_path() / "bench-settings-editors";
        std::filesystem::create_directories(folder);
        // The timed call changes the folder, so each round gets the original text back and loses
        // the backup of the round before. The temporary stream closes at the end of its statement,
        // so the file is complete before the clock starts.
        auto prepare = [&] {
            std::filesystem::remove(folder / "options.txt.setup-backup");
            std::ofstream(folder / "options.txt", std::ios::binary) << text;
        };
        micros = best_of(5, prepare, [&] { mc::replace_resource_pack(folder, "pack-1.zip", "pack-2.zip"); });
        // The size has to be read before the folder is removed on the next line.
        sink += std::filesystem::file_size(folder / "options.txt");
        std::filesystem::remove_all(folder);
    } else if (kind == "sodium") {
        micros = best_of(5, nothing, [&] { sink += mc::write_sodium_preset(text).value_or("").size(); });
    } else if (kind == "iris") {
        micros = best_of(5, nothing, [&] { sink += mc::write_iris_preset(text, mc::Shaders::On, "Ours.zip").size(); });
    } else if (kind == "dh") {
        micros = best_of(5, nothing, [&] { sink += mc::write_dh_preset(text, mc::Preset::Quality).size(); });
    } else {
        std::fprintf(stderr, "unknown editor %s\n", argv[1]);
        return 2;
    }
    std::printf("%lld\n", micros);
    // Goes to stderr so that stdout holds nothing but the microseconds for the script to read.
    std::fprintf(stderr, "(%zu bytes made)\n", sink);
    return 0;
}
