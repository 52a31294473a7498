/*
 * Converts a second start to its one-line JSON message and back, keeping no state between calls.
 */
#include "host/hand_over.hpp"

#include "text/json.hpp"

namespace host {

std::string hand_over_line(SecondStart const& start)
{
    nlohmann::json message = {{"args", start.args}, {"cwd", start.cwd}};
    // Compact output escapes line feeds inside arguments, so the only raw one ends the message.
    return message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<SecondStart> parse_hand_over(std::string_view line)
{
    auto message = text::parse_json(line);
    if (!message || !message->is_object()) return std::nullopt;
    SecondStart start;
    // A missing or mistyped member leaves its field empty, so "{}" is still a valid start.
    if (auto args = message->find("args"); args != message->end() && args->is_array())
        for (auto const& arg : *args)
            if (arg.is_string()) start.args.push_back(arg.get<std::string>());
    if (auto cwd = message->find("cwd"); cwd != message->end() && cwd->is_string())
        start.cwd = cwd->get<std::string>();
    return start;
}

}
