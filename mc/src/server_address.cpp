#include "mc/server_address.hpp"

#include "text/unicode.hpp"

#include <cstddef>

namespace mc {

namespace {

constexpr std::size_t longest_address = 255;

bool holds_white_space(std::string_view text)
{
    while (!text.empty()) {
        auto d = text::decode_utf8(text);
        if (!d || text::is_white_space(d->code_point))
            return true;
        text.remove_prefix(d->length);
    }
    return false;
}

std::optional<std::uint16_t> parse_port(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<ServerAddress> parse_bracketed(std::string_view text)
{
    auto close = text.find(']', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    auto host = text.substr(1, close - 1);
    if (host.empty())
        return std::nullopt;
    auto rest = text.substr(close + 1);
    if (rest.empty())
        return ServerAddress { std::string(host), default_server_port };
    if (rest.front() != ':')
        return std::nullopt;
    auto port = parse_port(rest.substr(1));
    if (!port)
        return std::nullopt;
    return ServerAddress { std::string(host), *port };
}

std::optional<ServerAddress> parse_plain(std::string_view text)
{
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return ServerAddress { std::string(text), default_server_port };
    auto host = text.substr(0, colon);
    // More than one ":" outside brackets is an IPv6 literal written bare; it names no port.
    if (host.find(':') != std::string_view::npos)
        return ServerAddress { std::string(text), default_server_port };
    if (host.empty())
        return std::nullopt;
    auto port = parse_port(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    return ServerAddress { std::string(host), *port };
}

}

std::optional<ServerAddress> parse_server_address(std::string_view text)
{
    if (!text::is_valid_utf8(text))
        return std::nullopt;
    text = text::trim(text);
    if (text.empty() || text.size() > longest_address || holds_white_space(text))
        return std::nullopt;
    return text.front() == '[' ? parse_bracketed(text) : parse_plain(text);
}

std::string server_address_text(ServerAddress const& address)
{
    auto const& host = address.host;
    bool default_port = address.port == default_server_port;
    // A bracketed host ends at the first "]", so a host holding one cannot be bracketed; such a host only
    // comes from a bare IPv6-style text on the default port, which reads back the same when written bare.
    // Brackets that would push the text past the length limit are left off for the same reason.
    bool can_bracket = host.find(']') == std::string::npos && host.size() + 2 <= longest_address;
    // A host that starts with "[" would be read as the bracket form when written bare.
    bool bracket = can_bracket
        && (host.find(':') != std::string::npos || (!host.empty() && host.front() == '['));
    if (default_port && !bracket)
        return host;
    std::string text;
    if (bracket)
        text.append("[").append(host).append("]");
    else
        text.append(host);
    if (!default_port)
        text.append(":").append(std::to_string(address.port));
    return text;
}

}
