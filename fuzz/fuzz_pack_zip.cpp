// Any bytes as a .zip resource pack, through the whole inspection: the archive reader's directory,
// entry lookups, lying sizes, bombs and encryption flags, and the budgets behind them. The bytes live in
// an anonymous in-memory file, so nothing is written to the disk (on Windows, where the corpus is only
// replayed, in a temporary file).
#include "mc/xray.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <filesystem>
#include <fstream>

#include <process.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
struct PackFile {
    std::filesystem::path path;
    PackFile(std::uint8_t const* data, std::size_t size)
        : path(std::filesystem::temp_directory_path() / ("fuzz-pack-" + std::to_string(::_getpid()) + ".zip"))
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
        if (!out.flush())
            std::abort();
    }
    ~PackFile() { std::filesystem::remove(path); }
};
#else
struct PackFile {
    int fd;
    std::string path;
    PackFile(std::uint8_t const* data, std::size_t size)
        : fd(::memfd_create("fuzz-pack", MFD_CLOEXEC))
    {
        if (fd < 0)
            std::abort();
        std::size_t done = 0;
        while (done < size) {
            auto n = ::write(fd, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~PackFile() { ::close(fd); }
};
#endif

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    PackFile const file(data, size);
    auto const& path = file.path;
    if (auto source = mc::open_pack_source(path, "pack.zip")) {
        if (auto judgement = mc::judge_pack(std::move(source), "pack.zip")) {
            auto const& budgets = judgement->reader.budgets;
            mc::PackBudgets fresh;
            if (budgets.json_bytes > fresh.json_bytes || budgets.image_bytes > fresh.image_bytes
                || budgets.decoded_bytes > fresh.decoded_bytes || budgets.lookups > fresh.lookups)
                std::abort();
            // Everything taken from the archive besides "pack.mcmeta" was charged to a byte budget, and
            // each read stops one byte past its cap.
            auto spent = (fresh.json_bytes - budgets.json_bytes) + (fresh.image_bytes - budgets.image_bytes);
            auto reads = fresh.lookups - budgets.lookups + 1;
            if (judgement->reader.source->bytes_read() > spent + reads + mc::pack_meta_limit + 1)
                std::abort();
            if (auto const& v = judgement->verdict; v && (v->score < 3 || v->score > 6 || v->ores > 19 || v->see_through.size() > 15))
                std::abort();
        }
    }
    return 0;
}
