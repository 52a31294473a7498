/*
 * Splits a settings text into lines that remember their own line endings, replaces or adds a line
 * by its key, and joins the lines again. Callers split first, edit the lines, then join with
 * `tidy_join` to clean up the end or `plain_join` to keep it as it is. Edits by key depend on a
 * reader that finds the key in a line; the one here takes the text before the first colon.
 */
#include "mc/settings_lines.hpp"

#include "text/unicode.hpp"

#include <algorithm>

namespace mc {

namespace {

// An upper bound for reserving: no line ending is longer than the two bytes of CRLF.
std::size_t joined_size(SettingsLines const& lines, std::size_t count)
{
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += lines.lines[i].content.size() + 2;
    return size;
}

// Drops the blank lines at the end and gives the last line the default ending, so a line can follow.
void settle_last_line(SettingsLines& lines)
{
    auto& all = lines.lines;
    // Only truly empty lines go; one that holds a space stays.
    while (!all.empty() && all.back().content.empty())
        all.pop_back();
    if (!all.empty() && all.back().end == LineEnd::None)
        all.back().end = lines.default_end;
}

}

std::string_view line_end_text(LineEnd end)
{
    switch (end) {
    case LineEnd::None:
        return {};
    case LineEnd::Lf:
        return "\n";
    case LineEnd::CrLf:
        return "\r\n";
    case LineEnd::Cr:
        return "\r";
    }
    return {};
}

SettingsLines split_settings_lines(std::string_view text)
{
    text = text::without_byte_order_marks(text);

    SettingsLines result;
    // A single CRLF anywhere makes CRLF the default for added lines. A text without one gets LF,
    // even if it uses lone CRs.
    result.default_end = text.find("\r\n") != std::string_view::npos ? LineEnd::CrLf : LineEnd::Lf;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t stop = text.find_first_of("\r\n", pos);
        // Text after the last line break becomes a line with no ending. A text that ends in a
        // break gets no extra empty line: "a\nb" and "a\nb\n" both give two lines.
        if (stop == std::string_view::npos) {
            result.lines.push_back({ std::string(text.substr(pos)), LineEnd::None });
            break;
        }
        SettingsLine line { std::string(text.substr(pos, stop - pos)), LineEnd::Lf };
        if (text[stop] == '\r') {
            bool pair = stop + 1 < text.size() && text[stop + 1] == '\n';
            line.end = pair ? LineEnd::CrLf : LineEnd::Cr;
            pos = stop + (pair ? 2 : 1);
        } else {
            pos = stop + 1;
        }
        result.lines.push_back(std::move(line));
    }
    return result;
}

// Leaves out the empty lines at the end and makes sure the last kept line has an ending. "a\n\n\n"
// becomes "a\n", and lines that are all empty give an empty text.
std::string tidy_join(SettingsLines const& lines)
{
    std::size_t count = lines.lines.size();
    while (count > 0 && lines.lines[count - 1].content.empty())
        --count;
    std::string text;
    text.reserve(joined_size(lines, count));
    for (std::size_t i = 0; i < count; ++i) {
        auto const& line = lines.lines[i];
        text += line.content;
        bool last = i + 1 == count;
        text += line_end_text(last && line.end == LineEnd::None ? lines.default_end : line.end);
    }
    return text;
}

std::string plain_join(SettingsLines const& lines)
{
    std::string text;
    text.reserve(joined_size(lines, lines.lines.size()));
    for (auto const& line : lines.lines) {
        text += line.content;
        text += line_end_text(line.end);
    }
    return text;
}

// Replaces the first line with the key and removes later ones, or appends the line when none has
// it. `key` is still compared after the first match is overwritten, so it must not be a view into
// these lines.
void set_keyed_line(SettingsLines& lines, std::string_view key, std::string line, LineKeyReader key_of)
{
    auto& all = lines.lines;
    // A line without a key reads as nullopt, which equals no key, not even an empty one.
    auto has_key = [&](SettingsLine const& l) { return key_of(l.content) == key; };
    auto first = std::find_if(all.begin(), all.end(), has_key);
    if (first == all.end()) {
        settle_last_line(lines);
        all.push_back({ std::move(line), lines.default_end });
        return;
    }
    first->content = std::move(line);
    // One pass, so that a file holding the key on many lines still costs one walk over it.
    all.erase(std::remove_if(first + 1, all.end(), has_key), all.end());
}

std::optional<std::string_view> option_line_key(std::string_view content)
{
    auto colon = content.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return content.substr(0, colon);
}

// Later colons belong to the value: "a:b:c" has key "a" and value "b:c". The result is a view into
// `content`.
std::optional<std::string_view> option_line_value(std::string_view content)
{
    auto colon = content.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return content.substr(colon + 1);
}

void set_option_line(SettingsLines& lines, std::string_view key, std::string line)
{
    set_keyed_line(lines, key, std::move(line), option_line_key);
}

}
