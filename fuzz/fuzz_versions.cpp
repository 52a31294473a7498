// Versions and requirements on any bytes. The input is up to three texts separated by newlines. Nothing
// may crash; the order of the versions that parse must be a total preorder (antisymmetric, transitive,
// equal ones interchangeable); and a version that does not parse can never fail a requirement.
#include "mc/version.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    std::array<std::string_view, 3> texts;
    for (auto& t : texts) {
        auto at = input.find('\n');
        t = input.substr(0, at);
        input = at == std::string_view::npos ? std::string_view() : input.substr(at + 1);
    }

    std::array<std::optional<mc::Version>, 3> versions;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        versions[i] = mc::parse_version(texts[i]);
        check(!versions[i] || !versions[i]->numbers.empty());
    }

    for (auto const& a : versions) {
        if (!a)
            continue;
        check(mc::compare_versions(*a, *a) == 0);
        for (auto const& b : versions) {
            if (!b)
                continue;
            auto ab = mc::compare_versions(*a, *b);
            check((0 <=> ab) == mc::compare_versions(*b, *a));
            for (auto const& c : versions) {
                if (!c)
                    continue;
                auto bc = mc::compare_versions(*b, *c), ac = mc::compare_versions(*a, *c);
                if (ab <= 0 && bc <= 0)
                    check(ac <= 0);
                if (ab == 0)
                    check(ac == bc);
            }
        }
    }

    for (std::size_t v = 0; v < texts.size(); ++v) {
        for (std::size_t r = 0; r < texts.size(); ++r) {
            auto answer = mc::requirement_matches(texts[v], texts[r]);
            if (!versions[v])
                check(answer != mc::RequirementMatch::NoMatch);
        }
        (void)mc::describe_requirement(texts[v]);
    }
    std::vector<std::string> requirements(texts.begin(), texts.end());
    for (auto const& words : mc::describe_requirements(requirements))
        check(!words.empty());
    return 0;
}
