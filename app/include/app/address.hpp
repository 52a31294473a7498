#pragma once
// Absolute network addresses as the program reads them from its settings and from the update feed: the
// scheme and host in lower case, IP addresses in one written form, the port made explicit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct Address {
    std::string scheme; // lower case
    std::string host;   // domain names in lower case; IP addresses as the parser writes them, IPv6 in brackets
    std::uint16_t port = 0; // the scheme's default port when the address names none
    std::string text;   // the address as it was given

    // Two addresses have one origin when scheme, host and port are the same.
    bool same_origin(Address const& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// An absolute address with a host and a known port (http, https), or nothing.
std::optional<Address> parse_address(std::string_view text);

}
