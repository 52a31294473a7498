// fuzzes the app
// Release versions on any bytes: up to three texts separated by newlines. Nothing may crash; a version
// that reads writes back as the same text; the order is total (antisymmetric, transitive, equal only
// when the same version); removing leading "v"s twice changes nothing more.
#include "app/update_version.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    std::array<std::optional<app::ReleaseVersion>, 3> versions;
    for (auto& version : versions) {
        auto at = input.find('\n');
        auto text = input.substr(0, at);
        input = at == std::string_view::npos ? std::string_view() : input.substr(at + 1);
        auto stripped = app::without_leading_v(text);
        require(app::without_leading_v(stripped) == stripped);
        version = app::parse_release_version(text);
        if (version) require(app::version_text(*version) == text);
    }
    for (auto const& a : versions) {
        if (!a) continue;
        require(app::compare_versions(*a, *a) == 0);
        for (auto const& b : versions) {
            if (!b) continue;
            auto ab = app::compare_versions(*a, *b);
            auto ba = app::compare_versions(*b, *a);
            require(std::is_lt(ab) == std::is_gt(ba) && std::is_eq(ab) == std::is_eq(ba));
            require((ab == 0) == (*a == *b));
            for (auto const& c : versions) {
                if (!c) continue;
                if (ab <= 0 && app::compare_versions(*b, *c) <= 0) require(app::compare_versions(*a, *c) <= 0);
            }
        }
    }
    return 0;
}
