#pragma once
// A settings text held as lines, so that an edit changes only the lines it must: every other line keeps
// its content, its place and its own line ending, byte for byte.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

enum class LineEnd {
    None, // only the last line of a text can have no ending
    Lf,
    CrLf,
    Cr,
};

std::string_view line_end_text(LineEnd end);

struct SettingsLine {
    std::string content; // without any line break
    LineEnd end = LineEnd::None;
};

struct SettingsLines {
    std::vector<SettingsLine> lines;
    // What new lines end with: "\r\n" when the text holds one anywhere, else "\n"; "\r\n" for a new file.
    LineEnd default_end = LineEnd::CrLf;
};

// Byte order marks at the start are dropped: the game never writes one, and a rewritten file loses it.
SettingsLines split_settings_lines(std::string_view text);

// For writers that may have added lines: blank lines at the end are dropped and the last line is ended.
std::string tidy_join(SettingsLines const& lines);
// Every line as it stands, nothing dropped, nothing added.
std::string plain_join(SettingsLines const& lines);

// How a format finds the key of a line; nothing for a line that holds no setting.
using LineKeyReader = std::optional<std::string_view> (*)(std::string_view content);

// Puts `line` in place of the first line with the key (keeping its ending) and removes every later line
// with that key; without such a line it is appended.
void set_keyed_line(SettingsLines& lines, std::string_view key, std::string line, LineKeyReader key_of);

// The key of an options line: the text before its first ":".
std::optional<std::string_view> option_line_key(std::string_view content);
// The text after the first ":", untrimmed.
std::optional<std::string_view> option_line_value(std::string_view content);

void set_option_line(SettingsLines& lines, std::string_view key, std::string line);

}
