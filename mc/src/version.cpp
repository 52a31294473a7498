/*
 * Parses dotted version numbers with an optional pre-release, orders them, and tests them against
 * requirements such as ">=1.20 <1.21". A requirement is split at white space, `read_piece` turns
 * each piece into one or two limits, and `holds` must accept the version for all of them. What
 * cannot be understood gives Unknown rather than a guess. The describe functions turn the same
 * notation into words, without parsing the versions.
 */
#include "mc/version.hpp"

#include "text/unicode.hpp"

#include <algorithm>
#include <limits>

namespace mc {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Nine digits at most, so a number part can never overflow, and one raised by 1 still fits.
std::optional<std::uint32_t> number_part(std::string_view part)
{
    if (part.empty() || part.size() > 9)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : part) {
        if (!is_digit(c))
            return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
}

// Every part between the separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// A pre-release identifier that reads as an unsigned 64-bit number; longer digit runs are text.
std::optional<std::uint64_t> numeric_identifier(std::string_view id)
{
    if (!id.empty() && id.front() == '+')
        id.remove_prefix(1);
    if (id.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : id) {
        if (!is_digit(c))
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since the sum itself would wrap around. After
        // 1844674407370955161 a digit 5 still fits, as exactly the largest value, while a 6 makes
        // the bound one lower and is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// Numbers compare by value, so "2" is before "10". A number sorts before text, and two texts
// compare character by character.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b)
{
    auto na = numeric_identifier(a), nb = numeric_identifier(b);
    if (na && nb)
        return *na <=> *nb;
    if (na)
        return std::strong_ordering::less;
    if (nb)
        return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_releases(std::optional<std::string> const& a, std::optional<std::string> const& b)
{
    // A release sorts after its own pre-releases: 1.21-rc.1 is older than 1.21.
    if (!a || !b)
        return a.has_value() == b.has_value() ? std::strong_ordering::equal
            : a                               ? std::strong_ordering::less
                                              : std::strong_ordering::greater;
    // An empty pre-release, as in "1.21-", is lower than any named one. `lowest_of` depends on
    // this.
    if (a->empty() || b->empty())
        return !a->empty() <=> !b->empty();
    auto ia = split(*a, '.'), ib = split(*b, '.');
    for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
        if (auto order = compare_identifiers(ia[i], ib[i]); order != 0)
            return order;
    }
    // With all shared parts equal, the shorter one is older: "rc" comes before "rc.1".
    return ia.size() <=> ib.size();
}

enum class Operator { GreaterOrEqual, Greater, LessOrEqual, Less, Equal };

struct Limit {
    Operator op;
    Version bound;
};

// Takes the version by value because it may drop the pre-release from its copy. A bound that names
// a pre-release itself is compared exactly.
bool holds(Limit const& limit, Version version)
{
    // A release bound accepts that release's own pre-releases: "1.21.11" is met by 1.21.11-rc1.
    if (limit.op == Operator::Equal && !limit.bound.pre_release)
        version.pre_release.reset();
    auto order = compare_versions(version, limit.bound);
    switch (limit.op) {
    case Operator::GreaterOrEqual:
        return order >= 0;
    case Operator::Greater:
        return order > 0;
    case Operator::LessOrEqual:
        return order <= 0;
    case Operator::Less:
        return order < 0;
    case Operator::Equal:
        return order == 0;
    }
    return false;
}

// The empty pre-release puts this bound below every pre-release of the same numbers. As an upper
// bound "below 1.22-" it therefore shuts out 1.22-rc1 too, which a plain 1.22 would let in.
Version lowest_of(std::vector<std::uint32_t> numbers) { return Version { std::move(numbers), std::string() }; }

// The limits of one piece appended to `limits`; false when the piece is not understood.
bool read_piece(std::string_view piece, std::vector<Limit>& limits)
{
    enum class Prefix { None, Op, Caret, Tilde };
    auto prefix = Prefix::None;
    auto op = Operator::Equal;
    // The two-character operators are tried first; otherwise ">=" would be read as ">" with "="
    // left in the version.
    if (piece.starts_with(">=") || piece.starts_with("<=")) {
        prefix = Prefix::Op;
        op = piece[0] == '>' ? Operator::GreaterOrEqual : Operator::LessOrEqual;
        piece.remove_prefix(2);
    } else if (!piece.empty() && std::string_view("<=>^~").find(piece.front()) != std::string_view::npos) {
        switch (piece.front()) {
        case '<':
            prefix = Prefix::Op, op = Operator::Less;
            break;
        case '>':
            prefix = Prefix::Op, op = Operator::Greater;
            break;
        case '=':
            prefix = Prefix::Op, op = Operator::Equal;
            break;
        case '^':
            prefix = Prefix::Caret;
            break;
        default:
            prefix = Prefix::Tilde;
            break;
        }
        piece.remove_prefix(1);
    }

    auto parts = split(piece, '.');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] != "*" && parts[i] != "x" && parts[i] != "X")
            continue;
        // A wildcard must be the last part and allows no operator but "=". ">=1.x" and "1.x.3" are
        // not understood.
        bool plain = prefix == Prefix::None || (prefix == Prefix::Op && op == Operator::Equal);
        if (!plain || i + 1 != parts.size())
            return false;
        std::vector<std::uint32_t> numbers;
        for (std::size_t k = 0; k < i; ++k) {
            auto n = number_part(parts[k]);
            if (!n)
                return false;
            numbers.push_back(*n);
        }
        // A lone wildcard sets no limit, so any version passes.
        if (numbers.empty())
            return true;
        // "1.21.x" becomes at least 1.21- and below 1.22-, so pre-releases of 1.21 are in and
        // those of 1.22 are out. Adding 1 cannot overflow, as a part has at most nine digits.
        auto above = numbers;
        above.back() += 1;
        limits.push_back({ Operator::GreaterOrEqual, lowest_of(std::move(numbers)) });
        limits.push_back({ Operator::Less, lowest_of(std::move(above)) });
        return true;
    }

    auto bound = parse_version(piece);
    if (!bound)
        return false;
    switch (prefix) {
    case Prefix::None:
    case Prefix::Op:
        limits.push_back({ op, std::move(*bound) });
        return true;
    case Prefix::Caret: {
        // "^1.20.4" means at least 1.20.4 and below 2-. The upper bound is built first because the
        // next line moves `bound` away; a parsed version has at least one number, so index 0
        // exists.
        std::vector<std::uint32_t> above { bound->numbers[0] + 1 };
        limits.push_back({ Operator::GreaterOrEqual, std::move(*bound) });
        limits.push_back({ Operator::Less, lowest_of(std::move(above)) });
        return true;
    }
    case Prefix::Tilde: {
        // "~1.20.4" stays below 1.21-. A missing second number counts as 0, so "~1" stays below
        // 1.1-.
        std::uint32_t second = bound->numbers.size() > 1 ? bound->numbers[1] : 0;
        std::vector<std::uint32_t> above { bound->numbers[0], second + 1 };
        limits.push_back({ Operator::GreaterOrEqual, std::move(*bound) });
        limits.push_back({ Operator::Less, lowest_of(std::move(above)) });
        return true;
    }
    }
    return false;
}

std::string without_trailing_dashes(std::string_view text)
{
    while (!text.empty() && text.back() == '-')
        text.remove_suffix(1);
    return std::string(text);
}

}

std::optional<Version> parse_version(std::string_view text)
{
    text = text::trim(text);
    // Build data is cut off before the dash is looked for, so the dash in "1.0+a-b" starts no
    // pre-release.
    text = text.substr(0, text.find('+'));
    Version version;
    auto dash = text.find('-');
    // "1.21-" gives an empty pre-release, which is not the same as none: it sorts below every
    // other form of 1.21.
    if (dash != std::string_view::npos)
        version.pre_release = std::string(text.substr(dash + 1));
    auto core = text.substr(0, dash);
    if (core.empty())
        return std::nullopt;
    // Each part must be a number, so "1..2" and "v1.2" are refused. "1.20.4-rc.1+b" gives 1, 20, 4
    // and "rc.1".
    for (auto part : split(core, '.')) {
        auto n = number_part(part);
        if (!n)
            return std::nullopt;
        version.numbers.push_back(*n);
    }
    return version;
}

std::strong_ordering compare_versions(Version const& a, Version const& b)
{
    // Missing parts count as 0, so 1.21 equals 1.21.0.
    auto count = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        std::uint32_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y)
            return x <=> y;
    }
    return compare_pre_releases(a.pre_release, b.pre_release);
}

RequirementMatch requirement_matches(std::string_view version, std::string_view requirement)
{
    requirement = text::trim(requirement);
    // Answered before the version is looked at, so even one that cannot be parsed matches.
    if (requirement.empty() || requirement == "*")
        return RequirementMatch::Match;

    auto pieces = text::split_white_space(requirement);
    std::vector<Limit> limits;
    // An operator must touch its version: ">= 1.20" splits into two pieces, and the lone ">="
    // makes the answer Unknown.
    for (auto piece : pieces) {
        if (read_piece(piece, limits))
            continue;
        // A version outside the numbered form, such as a snapshot name, still meets a requirement that
        // names exactly it.
        bool bare = pieces.size() == 1 && std::string_view("^~=<>").find(requirement.front()) == std::string_view::npos;
        if (bare && text::trim(version) == requirement)
            return RequirementMatch::Match;
        return RequirementMatch::Unknown;
    }

    auto parsed = parse_version(version);
    // With no limits there is nothing to check, so an unparsed version passes; with limits the
    // answer stays open.
    if (!parsed)
        return limits.empty() ? RequirementMatch::Match : RequirementMatch::Unknown;
    // All limits must hold. ">=1.20 <1.21" takes 1.20.4 and also 1.21-rc1, which is older than
    // 1.21; "<1.21-" would refuse the latter.
    for (auto const& limit : limits) {
        if (!holds(limit, *parsed))
            return RequirementMatch::NoMatch;
    }
    return RequirementMatch::Match;
}

std::string describe_requirement(std::string_view piece)
{
    if (piece == "*")
        return "any version";
    // As in `read_piece`, the longer operators go first. Trailing dashes are dropped, so ">=1.21-"
    // reads "1.21 or newer".
    if (piece.starts_with(">="))
        return without_trailing_dashes(piece.substr(2)) + " or newer";
    if (piece.starts_with("<="))
        return without_trailing_dashes(piece.substr(2)) + " or older";
    if (piece.starts_with(">"))
        return "newer than " + without_trailing_dashes(piece.substr(1));
    if (piece.starts_with("<"))
        return "older than " + without_trailing_dashes(piece.substr(1));
    if (piece.starts_with("^") || piece.starts_with("~"))
        return without_trailing_dashes(piece.substr(1)) + " or a later fix of it";
    // Leading "=" signs are skipped. If nothing else is left, the search finds no position and the
    // minimum turns that into an empty text.
    return without_trailing_dashes(piece.substr(std::min(piece.find_first_not_of('='), piece.size())));
}

// ">=1.20 <1.21-" becomes "1.20 or newer, older than 1.21". Requirements that give no words are
// left out, so the result can be shorter than the input and its positions need not match.
std::vector<std::string> describe_requirements(std::span<std::string const> requirements)
{
    std::vector<std::string> described;
    for (auto const& requirement : requirements) {
        std::string words;
        bool first = true;
        for (auto piece : text::split_white_space(requirement)) {
            if (!first)
                words += ", ";
            words += describe_requirement(piece);
            first = false;
        }
        if (!words.empty())
            described.push_back(std::move(words));
    }
    return described;
}

}
