#pragma once
// UTF-8 text: validation, lossy decoding, Unicode White_Space trimming and full case mapping.
// The Unicode tables are generated from Debian's unicode-data by tools/gen_unicode_tables.py.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

constexpr char32_t replacement_character = U'\uFFFD';

struct Decoded {
    char32_t code_point;
    std::size_t length; // bytes taken from the text
};

// The code point at the start of the text, or nothing when the bytes there are not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<Decoded> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);
// Each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 with unpaired surrogates replaced by U+FFFD, and back.
std::string utf16_to_utf8_lossy(std::u16string_view text);
std::u16string utf8_to_utf16_lossy(std::string_view text);

// The text after any byte order marks at its start.
std::string_view without_byte_order_marks(std::string_view text);

bool is_white_space(char32_t code_point);
// The C0 and C1 control characters and DEL (general category Cc).
bool is_control(char32_t code_point);
// The Unicode Alphabetic property (letters of every script, and marks and numerals that spell words).
bool is_alphabetic(char32_t code_point);
// Trims Unicode White_Space; the text must be valid UTF-8 (invalid bytes are kept as they are).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Pieces separated by runs of White_Space, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full case mappings (one code point may become up to three), with the final-sigma rule for lower case.
// Invalid bytes are read as U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

}
