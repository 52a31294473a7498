// The mods checker on random mod lists and installations. The bytes choose, one at a time, the facts of
// the installation and then mods with ids, versions, provided ids, nested jars and dependency entries;
// texts come from small pools (so ids meet each other) or, now and then, straight from the bytes.
// Nothing may crash; the answer must be sorted, "stops" first and titles in byte order, with no finding
// equal to the one before it.
#include "mc/check.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class Bytes {
public:
    Bytes(std::uint8_t const* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

    std::string raw(std::size_t most)
    {
        // The length byte is taken before what is left is counted: as two arguments of one call, their
        // order would be the compiler's choice, and g++ counts first, one byte past the end.
        std::size_t wanted = next() % (most + 1);
        std::size_t length = std::min<std::size_t>(wanted, m_size - std::min(m_at, m_size));
        std::string out(reinterpret_cast<char const*>(m_data + m_at), length);
        m_at += length;
        return out;
    }

private:
    std::uint8_t const* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

constexpr std::array<std::string_view, 12> ids{"sodium", "iris", "fabric-api", "java", "minecraft", "fabricloader",
    "fabric-loader", "mixinextras", "", "lib_a", "lib-b", "\xC3\x9F"};
constexpr std::array<std::string_view, 10> versions{"1.0.0", "0.6.0", "2", "1.21.4", "0.16.10", "21", "", "x.y",
    "1.0.0-beta.1", "1.20.1"};
constexpr std::array<std::string_view, 12> requirements{">=1.0.0", "<1", "0.7.x", "*", "", "^1.0.0", "~0.6",
    ">0.16 <0.17", "1.21.4", "=2", "bad >", " * "};

template <std::size_t N>
std::string pick(Bytes& in, std::array<std::string_view, N> const& pool)
{
    std::uint8_t b = in.next();
    if (b == 0xFF)
        return in.raw(12);
    return std::string(pool[b % N]);
}

std::vector<mc::ModDependency> dependencies(Bytes& in)
{
    std::vector<mc::ModDependency> out(in.next() % 4);
    for (auto& d : out) {
        d.id = pick(in, ids);
        d.versions.resize(in.next() % 3);
        for (auto& r : d.versions)
            r = pick(in, requirements);
    }
    return out;
}

mc::FabricMeta meta(Bytes& in)
{
    mc::FabricMeta m;
    m.id = pick(in, ids);
    m.name = in.next() % 3 == 0 ? pick(in, ids) : std::string();
    m.version = pick(in, versions);
    if (in.next() % 4 == 0)
        m.provides.push_back(pick(in, ids));
    return m;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Bytes in(data, size);
    mc::InstallationFacts facts;
    facts.loader = static_cast<mc::LoaderKind>(in.next() % 6);
    std::uint8_t known = in.next();
    if (known & 1)
        facts.gameVersion = pick(in, versions);
    if (known & 2)
        facts.loaderVersion = pick(in, versions);
    if (known & 4)
        facts.javaMajor = in.next();

    std::vector<mc::ModInfo> mods;
    while (!in.empty() && mods.size() < 24) {
        mc::ModInfo mod;
        std::uint8_t shape = in.next();
        mod.meta.kind = static_cast<mc::ModMeta::Kind>(shape % 6);
        mod.disabled = (shape & 0x08) != 0;
        mod.file_name = pick(in, ids) + (mod.disabled ? ".jar.disabled" : ".jar");
        if (mod.meta.kind == mc::ModMeta::Kind::Fabric) {
            mod.meta.fabric = meta(in);
            if (shape & 0x10)
                mod.meta.fabric.environment = "server";
            mod.meta.fabric.depends = dependencies(in);
            if (shape & 0x20)
                mod.meta.fabric.breaks = dependencies(in);
            if (shape & 0x40)
                mod.meta.fabric.conflicts = dependencies(in);
            if (shape & 0x80)
                mod.nested.push_back(meta(in));
        }
        mods.push_back(std::move(mod));
    }

    auto problems = mc::check_mods(mods, facts);
    for (std::size_t i = 1; i < problems.size(); ++i) {
        auto const& a = problems[i - 1];
        auto const& b = problems[i];
        check(a.level < b.level || (a.level == b.level && a.title <= b.title));
        check(!(a == b));
    }
    for (auto const& p : problems)
        check(!p.title.empty() && !p.fix.empty());
    return 0;
}
