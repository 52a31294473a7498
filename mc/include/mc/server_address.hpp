#pragma once
// A game server's address: the one gate through which an address text from the settings, the kept server
// file or the site becomes a host and a port, and the text form in which the address is written back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mc {

inline constexpr std::uint16_t default_server_port = 25565;

struct ServerAddress {
    std::string host; // as written: a name, an IPv4 literal or an IPv6 literal without brackets; never empty
    std::uint16_t port = default_server_port; // 1 to 65535

    friend bool operator==(ServerAddress const&, ServerAddress const&) = default;
};

// Nothing when the text is refused: blank, longer than 255 bytes after trimming, white space inside, an
// empty host, a bad port, or bytes that are not UTF-8. Pure; safe from any thread.
std::optional<ServerAddress> parse_server_address(std::string_view text);

// The host alone on the default port, else host ":" port. A host holding ":" goes in brackets, on the
// default port too, so that the written text names the same server when it is read back.
std::string server_address_text(ServerAddress const& address);

}
