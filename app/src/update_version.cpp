// portable: built and tested for Windows too
#include "app/update_version.hpp"

#include <algorithm>
#include <charconv>

namespace app {
namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Reads a whole unsigned number: "0" passes, while "", "01", "+1" and a value too large for 64
// bits are refused.
std::optional<std::uint64_t> number(std::string_view text)
{
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at dots, so "rc.1" gives "rc" and "1". An empty field is refused, which rules out "",
// "rc." and "a..b".
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numbers_without_zeros)
{
    std::vector<std::string> out;
    while (true) {
        auto dot = text.find('.');
        auto field = text.substr(0, dot);
        if (!is_identifier(field)) return std::nullopt;
        if (numbers_without_zeros && is_digits(field) && field.size() > 1 && field[0] == '0') return std::nullopt;
        out.emplace_back(field);
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

// Numbers as numbers (a longer run of digits is the larger, leading zeros aside), numbers below text,
// text byte by byte.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b)
{
    bool a_number = is_digits(a), b_number = is_digits(b);
    if (a_number && b_number) {
        auto trim = [](std::string_view s) {
            auto first = s.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view() : s.substr(first);
        };
        // Compared as text, so digit runs too long for 64 bits still order correctly. "10" beats
        // "9" by length; at equal length, byte order is number order.
        auto ta = trim(a), tb = trim(b);
        if (ta.size() != tb.size()) return ta.size() <=> tb.size();
        if (auto c = ta.compare(tb); c != 0) return c <=> 0;
        // Equal in value, so the one with more leading zeros is the larger: "007" comes after "7".
        // Only build fields can get here with leading zeros when they come from
        // parse_release_version.
        return a.size() <=> b.size();
    }
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_fields(std::vector<std::string> const& a, std::vector<std::string> const& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    // When all shared fields are equal the shorter list is the smaller: "rc" comes before "rc.1".
    return a.size() <=> b.size();
}

}

// Drops every leading v, not just one: "vv1.2.0" gives "1.2.0", and "v" alone gives an empty text.
std::string_view without_leading_v(std::string_view text)
{
    auto first = text.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text)
{
    ReleaseVersion version;
    // The build part is cut off first because it may itself contain a dash: in "1.2.3+a-b" there
    // is no pre-release. After that the first dash starts the pre-release, so "1.2.3-rc-1" has the
    // single field "rc-1".
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        version.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto value = number(text.substr(0, dot));
        if (!value) return std::nullopt;
        *parts[i] = *value;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return version;
}

std::strong_ordering compare_versions(ReleaseVersion const& a, ReleaseVersion const& b)
{
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release comes after its own pre-releases: 1.2.0 is greater than 1.2.0-rc.1.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_fields(a.pre, b.pre); c != 0) return c;
    // Build fields break the last tie, so 1.2.0+2 is greater than 1.2.0+1, and both are greater
    // than 1.2.0 without a build.
    return compare_fields(a.build, b.build);
}

// Puts the parts back in the order parse_release_version reads them, so a parsed version gives its
// text again without any leading v.
std::string version_text(ReleaseVersion const& version)
{
    std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    auto join = [&](char lead, std::vector<std::string> const& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            out += i == 0 ? lead : '.';
            out += fields[i];
        }
    };
    join('-', version.pre);
    join('+', version.build);
    return out;
}

}
