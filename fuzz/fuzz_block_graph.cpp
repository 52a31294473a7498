// Block states, models and textures of any shape, as one pack kept in memory, then every examined
// block: the analysis ends, stays within the pack's budgets and gives shares between 0 and 1.
//
// The input is a list of files: each starts with its path on one line, and the files are parted by a
// line holding only "--". A path without "/" is taken as a block state ("stone" is
// assets/minecraft/blockstates/stone.json), one starting with "m:" as a model ("m:block/x"), one
// starting with "t:" as a texture; anything else is taken as written.
#include "mc/xray_blocks.hpp"
#include "mc/xray_tables.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

class MemoryPackSource final : public mc::PackSource {
public:
    std::map<std::string, std::string, std::less<>> files;
    mc::PackBytes read(std::string_view name, std::uint64_t limit) override
    {
        auto it = files.find(name);
        if (it == files.end())
            return std::nullopt;
        if (it->second.size() > limit)
            return std::string();
        m_bytes_read += it->second.size();
        return it->second;
    }
};

std::string full_path(std::string_view path)
{
    if (path.starts_with("m:"))
        return "assets/minecraft/models/" + std::string(path.substr(2)) + ".json";
    if (path.starts_with("t:"))
        return "assets/minecraft/textures/" + std::string(path.substr(2)) + ".png";
    if (path.find('/') == std::string_view::npos)
        return "assets/minecraft/blockstates/" + std::string(path) + ".json";
    return std::string(path);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto source = std::make_unique<MemoryPackSource>();
    auto* files = &source->files;
    while (!input.empty()) {
        auto end = input.find("\n--\n");
        auto file = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 4);
        auto line = file.find('\n');
        auto path = file.substr(0, line);
        auto body = line == std::string_view::npos ? std::string_view() : file.substr(line + 1);
        (*files)[full_path(path)] = std::string(body);
    }

    mc::PackReader reader;
    reader.prefixes = { "" };
    reader.source = std::move(source);
    reader.budgets.lookups = 20'000; // small enough that its exhaustion is reached as well
    auto check = [&](std::string_view block) {
        if (auto look = mc::read_block_states(reader, block)) {
            if (!(look->opacity >= 0 && look->opacity <= 1 && look->visibility >= 0 && look->visibility <= 1))
                std::abort();
        }
    };
    for (auto block : mc::BASE_BLOCKS)
        check(block);
    for (auto block : mc::ORE_BLOCKS)
        check(block);
    if (reader.models.size() > mc::pack_model_cache_limit + 20'000 || reader.textures.size() > mc::pack_texture_cache_limit + 20'000)
        std::abort();
    return 0;
}
