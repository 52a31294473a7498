// Where each pack file stands, for a folder and a list in sha512sum's output format ("<hash>  <path>").
// Every file must come out present; the script times this against sha512sum of the same files.
#include "mc/pack.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_pack_hash <folder> <sha512sum list>\n");
        return 2;
    }
    os::Path const folder = os::path_from_utf8(argv[1]);
    std::ifstream list(argv[2]);
    std::string line;
    std::size_t files = 0;
    std::size_t present = 0;
    std::uint64_t bytes = 0;
    while (std::getline(list, line)) {
        if (line.size() < 131)
            continue;
        mc::PackFile file { line.substr(130), line.substr(0, 128), {}, 0 };
        std::error_code ec;
        file.size = std::filesystem::file_size(mc::game_path(folder, file.path), ec);
        ++files;
        bytes += file.size;
        if (mc::pack_file_state(folder, file) == mc::PackFileState::Present)
            ++present;
    }
    std::printf("%zu of %zu files present, %llu bytes\n", present, files, static_cast<unsigned long long>(bytes));
    return present == files && files > 0 ? 0 : 1;
}
