#pragma once
// What a later start of the program tells the running one, the same on every system: one line of JSON,
// {"args":[...],"cwd":"..."}, ended by a line feed, and answered "ok" and a line feed once it is taken.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

// A line longer than this is no hand-over, and the reader stops at it.
inline constexpr std::size_t max_hand_over = 64 * 1024;
inline constexpr std::string_view hand_over_taken = "ok\n";

// The line for `start`, line feed included; text that is not UTF-8 is replaced.
std::string hand_over_line(SecondStart const& start);
// The start that a line (without its line feed) carries, or nothing when it is not one. Arguments that
// are not texts are passed over.
std::optional<SecondStart> parse_hand_over(std::string_view line);

}
