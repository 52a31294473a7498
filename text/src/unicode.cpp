/*
 * Decodes and converts UTF-8 and UTF-16, and trims, splits and case-maps text by Unicode rules.
 * Decoding of UTF-8 rests on step(), which reports at least one byte even for bad input, so loops
 * that advance by its length come to an end. It needs a non-empty view, which its callers check
 * first. White space and case are looked up by binary search in generated tables that must be
 * sorted. Functions that return string_view point into the caller's text, which must outlive the
 * result.
 */
#include "text/unicode.hpp"

#include <algorithm>
#include <cstdint>

namespace text {

namespace {

struct CodeRange {
    char32_t first, last;
};

// A zero in `to` marks an unused slot, which append_mapped skips.
struct CaseMapping {
    char32_t from;
    char32_t to[3];
};

#include "unicode_tables.inc"

// Needs ranges in ascending order without overlap. The search finds the first range that starts
// after cp, so only the one before it can hold cp. With ranges 9-13 and 32-32, cp 20 finds the
// second, steps back to 9-13 and fails because 20 is above 13.
template<std::size_t N>
bool in_ranges(CodeRange const (&ranges)[N], char32_t cp)
{
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
        [](char32_t value, CodeRange const& r) { return value < r.first; });
    return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

// Needs the table in ascending order of `from`. A null result means that the code point has no
// mapping and stays as it is.
template<std::size_t N>
CaseMapping const* find_mapping(CaseMapping const (&table)[N], char32_t cp)
{
    auto it = std::lower_bound(std::begin(table), std::end(table), cp,
        [](CaseMapping const& m, char32_t value) { return m.from < value; });
    return it != std::end(table) && it->from == cp ? &*it : nullptr;
}

// Decodes one code point; on failure `length` is the length of the maximal ill-formed subpart (at least 1).
struct Step {
    bool ok;
    char32_t code_point;
    std::size_t length;
};

// The lead byte sets how many continuation bytes must follow, and lo and hi bound the next one.
// For E2 82 AC, need is 2 and cp goes from 2 to 0x82 to 0x20AC. The first byte is read without a
// check, so s must not be empty.
Step step(std::string_view s)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    std::uint8_t b0 = byte(0);
    if (b0 < 0x80)
        return { true, b0, 1 };
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; they end in
    // the last branch, as do lone continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // The second byte alone reveals the remaining bad forms: below A0 after E0, or below 90
        // after F0, is overlong; above 9F after ED is a surrogate; above 8F after F4 exceeds
        // U+10FFFF.
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return { false, 0, 1 };
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // On failure i counts the bytes accepted so far, so the byte that did not fit is left for
        // the next call: E2 82 followed by "x" gives length 2, and the "x" is then read by itself.
        if (i >= s.size())
            return { false, 0, i };
        std::uint8_t b = byte(i);
        if (b < lo || b > hi)
            return { false, 0, i };
        // Only the first continuation byte has a narrowed range.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return { true, cp, need + 1 };
}

char32_t code_point_or_replacement(std::string_view s, std::size_t& length)
{
    Step st = step(s);
    length = st.length;
    return st.ok ? st.code_point : replacement_character;
}

}

std::optional<Decoded> decode_utf8(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    Step st = step(text);
    if (!st.ok)
        return std::nullopt;
    return Decoded { st.code_point, st.length };
}

void append_utf8(std::string& out, char32_t cp)
{
    // These values have no UTF-8 form; replacing them keeps the appended bytes well-formed for any
    // argument.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = replacement_character;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 gives C0 | 03 = C3, then 80 | 29 = A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        // Plain ASCII needs no decoding.
        if (static_cast<std::uint8_t>(text[0]) < 0x80) {
            text.remove_prefix(1);
            continue;
        }
        Step st = step(text);
        if (!st.ok)
            return false;
        text.remove_prefix(st.length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    // One bad byte can become three, so the output may outgrow the input; the string still grows
    // past this reserve when needed.
    out.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        Step st = step(bytes);
        if (st.ok)
            out.append(bytes.substr(0, st.length));
        else
            append_utf8(out, replacement_character);
        bytes.remove_prefix(st.length);
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        // A high surrogate counts only with a low one directly after it, and the size test keeps
        // that look ahead inside the text. D83D DE42 gives 0x10000 + (0x3D << 10) + 0x242 =
        // 0x1F642.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? replacement_character : u);
        }
    }
    return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view text)
{
    std::u16string out;
    // Enough for any input: four bytes make at most two units, and every shorter sequence or bad
    // subpart makes one.
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length;
        char32_t cp = code_point_or_replacement(text, length);
        text.remove_prefix(length);
        if (cp >= 0x10000) {
            // 0x1F642 leaves 0xF642; its upper bits 0x3D give D83D and its low ten bits 0x242 give
            // DE42.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string_view without_byte_order_marks(std::string_view text)
{
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    return text;
}

bool is_white_space(char32_t cp) { return in_ranges(white_space, cp); }

bool is_alphabetic(char32_t cp) { return in_ranges(alphabetic, cp); }

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

std::string_view trim_start(std::string_view text)
{
    while (!text.empty()) {
        auto d = decode_utf8(text);
        // A byte that does not decode counts as text and stops the trimming.
        if (!d || !is_white_space(d->code_point))
            break;
        text.remove_prefix(d->length);
    }
    return text;
}

std::string_view trim_end(std::string_view text)
{
    // Walk forward and remember where the last non-space ended: UTF-8 cannot be decoded backwards
    // safely when it may hold invalid bytes.
    std::size_t end = 0, pos = 0;
    while (pos < text.size()) {
        Step st = step(text.substr(pos));
        pos += st.length;
        // Invalid bytes count as text too. For "a b " end goes 1, 1, 3, 3, so the inner space is
        // kept and the last one dropped.
        if (!st.ok || !is_white_space(st.code_point))
            end = pos;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    // start is npos between pieces, and otherwise the offset where the current piece began.
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        Step st = step(text.substr(pos));
        bool space = st.ok && is_white_space(st.code_point);
        if (space && start != std::string_view::npos) {
            pieces.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = pos;
        }
        pos += st.length;
    }
    // A piece that reaches the end of the text has no space behind it to close it.
    if (start != std::string_view::npos)
        pieces.push_back(text.substr(start));
    return pieces;
}

namespace {

std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> cps;
    cps.reserve(text.size());
    while (!text.empty()) {
        std::size_t length;
        cps.push_back(code_point_or_replacement(text, length));
        text.remove_prefix(length);
    }
    return cps;
}

// Final_Sigma: a capital sigma that ends a word (a cased letter before it, none after it, case-ignorable
// characters skipped on both sides) lowers to the final form.
bool is_final_sigma(std::vector<char32_t> const& cps, std::size_t i)
{
    bool before = false;
    // Visits i - 1 down to 0, and nothing when i is 0.
    for (std::size_t j = i; j-- > 0;) {
        // Tested before cased, so a character in both tables is skipped, not taken for a letter.
        if (in_ranges(case_ignorable, cps[j]))
            continue;
        before = in_ranges(cased, cps[j]);
        break;
    }
    if (!before)
        return false;
    for (std::size_t j = i + 1; j < cps.size(); ++j) {
        if (in_ranges(case_ignorable, cps[j]))
            continue;
        return !in_ranges(cased, cps[j]);
    }
    // Nothing but case-ignorable characters, or nothing at all, follows the sigma.
    return true;
}

template<std::size_t N>
void append_mapped(std::string& out, CaseMapping const (&table)[N], char32_t cp)
{
    if (auto const* m = find_mapping(table, cp)) {
        for (char32_t to : m->to)
            if (to)
                append_utf8(out, to);
    } else {
        append_utf8(out, cp);
    }
}

}

std::string to_lower(std::string_view text)
{
    // Decoded in full first, because the sigma rule looks both backwards and forwards from a
    // position.
    auto cps = code_points(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] < 0x80) {
            // Has to come before the table lookup, which sees one code point without its
            // neighbours.
            out += static_cast<char>(cps[i] >= 'A' && cps[i] <= 'Z' ? cps[i] + 32 : cps[i]);
        } else if (cps[i] == U'\u03A3' && is_final_sigma(cps, i)) {
            append_utf8(out, U'\u03C2');
        } else {
            append_mapped(out, lower_mappings, cps[i]);
        }
    }
    return out;
}

std::string to_upper(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length;
        char32_t cp = code_point_or_replacement(text, length);
        text.remove_prefix(length);
        if (cp < 0x80)
            out += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
        else
            append_mapped(out, upper_mappings, cp);
    }
    return out;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    // Bytes of multi-byte characters are all 0x80 or above, so none can be mistaken for a letter.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b)
{
    // Lowering ASCII letters keeps the length, so texts of different sizes cannot match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

}
