// Inspects one resource pack as the X-ray check does and prints the verdict. With --names it prints,
// one a line, the pack's entries that the inspection read, so the script can have unzip read the same.
#include "mc/xray.hpp"

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

namespace {

// Passes every read on and remembers the names that were there.
class RecordingSource final : public mc::PackSource {
public:
    explicit RecordingSource(std::unique_ptr<mc::PackSource> inner)
        : m_inner(std::move(inner))
    {
    }
    mc::PackBytes read(std::string_view name, std::uint64_t limit) override
    {
        auto bytes = m_inner->read(name, limit);
        if (bytes)
            names.emplace(name);
        m_bytes_read = m_inner->bytes_read();
        return bytes;
    }
    std::set<std::string> names;

private:
    std::unique_ptr<mc::PackSource> m_inner;
};

}

int main(int argc, char** argv)
{
    bool list = argc == 3 && std::string(argv[1]) == "--names";
    if (argc != 2 && !list) {
        std::fprintf(stderr, "usage: bench_xray [--names] PACK\n");
        return 2;
    }
    os::Path path = argv[argc - 1];
    auto name = os::path_to_utf8(path.filename());
    if (list) {
        auto source = mc::open_pack_source(path, name);
        if (!source)
            return 1;
        auto recording = std::make_unique<RecordingSource>(std::move(source));
        auto* names = &recording->names;
        auto judgement = mc::judge_pack(std::move(recording), name);
        if (!judgement)
            return 1;
        for (auto const& n : *names)
            std::printf("%s\n", n.c_str());
        return 0;
    }
    auto const start = std::chrono::steady_clock::now();
    auto verdict = mc::inspect_resource_pack(path, name);
    auto const ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (verdict)
        std::printf("flagged: score %u, %zu see-through, %llu ores, in %.1f ms\n", verdict->score,
            verdict->see_through.size(), static_cast<unsigned long long>(verdict->ores), ms);
    else
        std::printf("not flagged, in %.1f ms\n", ms);
    return 0;
}
