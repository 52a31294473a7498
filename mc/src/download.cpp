// What an agent may fetch and how its failures read. This part has no HTTP client in it, so the pack
// index check judges download addresses exactly as the agent does, on every system.
#include "mc/download.hpp"

#include "os/environment.hpp"

#include "text/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace mc {

namespace {

constexpr std::string_view https_scheme = "https://";
constexpr std::string_view http_scheme = "http://";

// Control characters are judged on code points, so that a C1 control (U+0080 to U+009F) is refused
// while letters such as "ß", whose UTF-8 bytes fall in the same range, pass. Text that is not UTF-8 is
// not an address.
bool holds_only_address_characters(std::string_view text, std::string_view refused_ascii)
{
    while (!text.empty()) {
        auto decoded = text::decode_utf8(text);
        if (!decoded)
            return false;
        char32_t c = decoded->code_point;
        if (c == ' ' || text::is_control(c))
            return false;
        // The range test has to precede the cast, which keeps only the low byte: U+015C would
        // otherwise turn into 0x5C, a backslash, and a harmless letter would be refused.
        if (c < 0x80 && refused_ascii.find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

std::string_view authority_of(std::string_view rest)
{
    return rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
}

// Spelled out because isalnum depends on the locale. A colon, an "@" and square brackets are not
// in the set, so https_host refuses ports, user names and bracketed IPv6 addresses.
bool is_host_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}


// Read wide on Windows: the C runtime's copy of the environment holds only what the process started with,
// in the local code page.
std::optional<std::string> real_environment(char const* name) { return os::environment_variable(name); }

}

void append_debug_string(std::string& out, std::string_view text)
{
    // Invalid bytes are replaced first. That is why the loop can use each decoded result without
    // testing it.
    std::string valid = text::utf8_lossy(text);
    std::string_view rest = valid;
    out += '"';
    while (!rest.empty()) {
        auto decoded = text::decode_utf8(rest);
        char32_t c = decoded->code_point;
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (text::is_control(c))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            else
                out.append(rest.substr(0, decoded->length));
        }
        rest.remove_prefix(decoded->length);
    }
    out += '"';
}

// The wording for the player. The detail of an Offline error is left out here and appears in
// download_error_debug instead.
std::string download_error_text(DownloadError const& error)
{
    switch (error.kind) {
    case DownloadError::Kind::NotAllowed:
        return error.text + " is not a place the setup downloads from";
    case DownloadError::Kind::Offline:
        return "there is no internet connection, or the download did not get through. Check the connection and "
               "try again";
    case DownloadError::Kind::Status:
        return "the download server is busy or did not hand out the file. Try again in a few minutes";
    case DownloadError::Kind::TooBig:
        return "the download is bigger than it should be";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind is not handled.
    return {};
}

std::string download_error_debug(DownloadError const& error)
{
    std::string out;
    switch (error.kind) {
    case DownloadError::Kind::NotAllowed:
        out = "NotAllowed(";
        append_debug_string(out, error.text);
        out += ')';
        break;
    case DownloadError::Kind::Offline:
        out = "Offline(";
        append_debug_string(out, error.text);
        out += ')';
        break;
    case DownloadError::Kind::Status:
        out = fmt::format("Status({})", error.status);
        break;
    case DownloadError::Kind::TooBig:
        out = "TooBig";
        break;
    }
    return out;
}

// Collects the whole body in memory, so `limit` also bounds what the agent may hand over. After a
// failure the part already received is dropped and only the error is returned.
std::expected<std::string, DownloadError> http_agent_call(HttpAgent& agent, std::string_view address,
    std::uint64_t limit)
{
    std::string body;
    auto length = agent.http_agent_call(address, limit, [&](std::string_view piece) {
        body.append(piece);
        // True tells the agent to go on; this receiver never stops a transfer itself.
        return true;
    });
    if (!length)
        return std::unexpected(std::move(length.error()));
    return body;
}

// Returns the host as it is written, without lowering its case, so callers have to compare it
// without regard to case. The scheme must be in lower case and something must follow it.
std::optional<std::string> https_host(std::string_view text)
{
    if (text.size() <= https_scheme.size() || !text.starts_with(https_scheme))
        return std::nullopt;
    std::string_view rest = text.substr(https_scheme.size());
    std::string_view host = authority_of(rest);
    if (host.empty() || host.front() == '.' || host.back() == '.' || !std::ranges::all_of(host, is_host_character))
        return std::nullopt;
    // The host has passed by now; this covers the path and query as well. A backslash is refused
    // because some URL parsers read it as a slash and would see a different host.
    if (!holds_only_address_characters(rest, "\\"))
        return std::nullopt;
    return std::string(host);
}

bool is_local_http_url(std::string_view text)
{
    if (!text.starts_with(http_scheme))
        return false;
    std::string_view rest = text.substr(http_scheme.size());
    std::string_view authority = authority_of(rest);
    std::string_view name = authority;
    // All that follows the first colon must be digits, at most five. In "localhost:1@host" the
    // port would be "1@host", so the address is refused.
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        name = authority.substr(0, colon);
        std::string_view port = authority.substr(colon + 1);
        if (port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
            return false;
    }
    // The name is compared as a whole, so "localhost.example" does not pass as local.
    if (name != "127.0.0.1" && !text::equals_ascii_case_insensitive(name, "localhost"))
        return false;
    // An "@" is refused anywhere in the rest, so no user name can stand before the real host.
    return holds_only_address_characters(rest, "@\\");
}

// The first variable that is set wins, the general one before those for a scheme, and upper case
// before lower. A value that the lookup returns as empty counts as set and ends the search too.
// The exceptions in NO_PROXY are looked up separately, whether or not a proxy was found.
ProxyChoice proxy_from_environment(EnvironmentLookup const& lookup)
{
    ProxyChoice choice;
    for (char const* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        if (auto value = lookup(name)) {
            choice.proxy = std::move(*value);
            break;
        }
    }
    for (char const* name : {"NO_PROXY", "no_proxy"}) {
        if (auto value = lookup(name)) {
            choice.no_proxy = std::move(*value);
            break;
        }
    }
    return choice;
}

ProxyChoice proxy_from_environment()
{
    return proxy_from_environment(real_environment);
}

}
