// Addresses are read by the HTTP client's own parser, so the origin compared here is the one the client
// would connect to (127.1 and 0x7f.0.0.1 are both 127.0.0.1).
#include "app/address.hpp"

#include "text/unicode.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace app {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}

std::optional<Address> parse_address(std::string_view text)
{
    // The parser stops at a NUL, which would let the rest of the text pass unseen.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    std::string copy(text);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port) return std::nullopt;
    unsigned value = 0;
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (error != std::errc() || end != port->data() + port->size() || value == 0 || value > 65535)
        return std::nullopt;
    return Address {text::ascii_lower(*scheme), text::ascii_lower(*host), static_cast<std::uint16_t>(value),
        std::string(text)};
}

}
