/*
 * Checks `mc::parse_server_address` and `mc::server_address_text` against tables and then against
 * each other. One shared table pairs a text with the address it must give, or with nothing when
 * the text must be refused. The first test parses each row, the second compares the text written
 * for hand-built addresses, and the third reuses the table's texts with generated ones to check
 * that an accepted address survives writing and parsing again. The table is built anew on each
 * call, so the tests share no changing state.
 */
#include "mc/server_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using mc::ServerAddress;

namespace {

struct Case {
    std::string text;
    std::optional<ServerAddress> expected;
};

// The default port is the one a text without a port must give, so "alpha" and "alpha:25565" expect
// equal addresses.
std::optional<ServerAddress> address(std::string host, std::uint16_t port = 25565)
{
    return ServerAddress { std::move(host), port };
}

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The length rule covers the whole text after the outer blanks are trimmed, port included, and
// counts bytes: 250 letters and ":2557" make 255 and pass, while ":25570" makes 256 and fails. A
// text with several ":" and no leading "[" is all host, so "fe80::1:25570" keeps the default port.
std::vector<Case> address_cases()
{
    auto none = std::nullopt;
    return {
        { "alpha", address("alpha") },
        { "  alpha:25570  ", address("alpha", 25570) },
        { "\t\r\nalpha\u3000", address("alpha") },
        { "\u00A0alpha:7\u2028", address("alpha", 7) },
        { "Alpha.Example.ORG", address("Alpha.Example.ORG") },
        { "alpha:+25570", address("alpha", 25570) },
        { "alpha:0025570", address("alpha", 25570) },
        { "alpha:65535", address("alpha", 65535) },
        { "alpha:1", address("alpha", 1) },
        { "alpha:25565", address("alpha") },
        { "alpha:65536", none },
        { "alpha:99999999999999999999", none },
        { "alpha:0", none },
        { "alpha:000", none },
        { "alpha:-1", none },
        { "alpha:+", none },
        { "alpha:-", none },
        { "alpha:++1", none },
        { "alpha:", none },
        { "alpha:2557x", none },
        { "alpha: 25570", none },
        { ":25570", none },
        { "al pha", none },
        { "alpha:255 70", none },
        { "al\u3000pha", none },
        { "al\u0085pha", none },
        { "   ", none },
        { "\u2003", none },
        { "", none },
        { repeat("a", 255), address(repeat("a", 255)) },
        { "  " + repeat("a", 255) + "  ", address(repeat("a", 255)) },
        { repeat("a", 256), none },
        { repeat("a", 250) + ":2557", address(repeat("a", 250), 2557) },
        { repeat("a", 250) + ":25570", none },
        { repeat("\u00E9", 127) + "a", address(repeat("\u00E9", 127) + "a") },
        { repeat("\u00E9", 128), none }, // 128 characters, 256 bytes
        { "::1", address("::1") },
        { "fe80::1:25570", address("fe80::1:25570") },
        { "alpha:25570:1", address("alpha:25570:1") },
        { "[::1]", address("::1") },
        { "[::1]:25570", address("::1", 25570) },
        { "[::1]:", none },
        { "[::1]x", none },
        { "[::1]:x", none },
        { "[::1", none },
        { "[]", none },
        { "[]:25570", none },
        { "[alpha]:25570", address("alpha", 25570) },
        { "[alpha]", address("alpha") },
        { "[x:1]", address("x:1") },
        { "[a]b]:1", none },
        { "[[a]", address("[a") },
        { "a]:1", address("a]", 1) },
        { "a[b", address("a[b") },
        { "\xFF" "alpha", none }, // not UTF-8
    };
}

}

TEST(ServerAddress, ParsesTheAddressTable)
{
    // An empty optional equals only another empty one, so a row fails both when a good text is
    // refused and when a bad one is accepted.
    for (auto const& c : address_cases())
        EXPECT_EQ(mc::parse_server_address(c.text), c.expected) << "text: '" << c.text << "'";
}

TEST(ServerAddress, WritesTheTextForm)
{
    struct Written {
        ServerAddress address;
        std::string text;
    };
    Written cases[] = {
        { { "alpha", 25565 }, "alpha" },
        { { "alpha", 25570 }, "alpha:25570" },
        { { "alpha", 1 }, "alpha:1" },
        { { "10.0.0.1", 65535 }, "10.0.0.1:65535" },
        { { "::1", 25570 }, "[::1]:25570" },
        // A host holding ":" is bracketed on the default port too, so "x:1" never reads back as port 1.
        { { "::1", 25565 }, "[::1]" },
        { { "x:1", 25565 }, "[x:1]" },
        { { "[a", 25565 }, "[[a]" },
        { { "[a", 7 }, "[[a]:7" },
        { { "a]", 7 }, "a]:7" },
        // Only a bare text gives a host holding "]" and ":", and only on the default port.
        { { "a]::1", 25565 }, "a]::1" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::server_address_text(c.address), c.text) << c.address.host << " " << c.address.port;
}

TEST(ServerAddress, EveryAcceptedAddressReadsBackFromItsTextForm)
{
    std::vector<std::string> texts;
    for (auto const& c : address_cases())
        texts.push_back(c.text);
    // Hosts at the edges of what brackets and the length limit allow.
    std::string hosts[] = { "a", "x:1", "::1", "[a", "a]", "a]::", "a[::]", repeat("a", 253), "::" + repeat("a", 252),
        "::" + repeat("a", 253), "[" + repeat("b", 252), repeat(":", 255) };
    std::string ports[] = { "", ":25565", ":1", ":+080", ":65535" };
    for (auto const& host : hosts)
        for (auto const& port : ports) {
            // The bracketed twin is two bytes longer, so a 253-byte host lands exactly on 255 and
            // a 254-byte one goes over.
            texts.push_back(host + port);
            texts.push_back("[" + host + "]" + port);
        }
    int accepted = 0;
    for (auto const& text : texts) {
        auto parsed = mc::parse_server_address(text);
        if (!parsed)
            continue;
        ++accepted;
        auto written = mc::server_address_text(*parsed);
        // Addresses are compared, not texts, because writing normalises: ":+080" is read as port
        // 80 and loses its sign and zero.
        EXPECT_EQ(mc::parse_server_address(written), parsed) << "text: '" << text << "' written: '" << written << "'";
    }
    // Refused texts are skipped above, so without this floor a parser that refused everything
    // would pass.
    EXPECT_GT(accepted, 60);
}
