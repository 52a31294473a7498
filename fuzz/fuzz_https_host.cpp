// The address tests on any bytes, against the client's own URL parser: whenever an address passes, the
// client must reach exactly the host that was judged (no user information, no port), so the host list
// can never be slipped past by a parser disagreement.
#include "mc/download.hpp"
#include "text/unicode.hpp"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct ParsedUrl {
    bool ok = false;
    std::string scheme;
    std::string host;
    bool has_user = false;
    bool has_port = false;
};

std::string part(CURLU* url, CURLUPart which, bool* present)
{
    char* value = nullptr;
    CURLUcode code = curl_url_get(url, which, &value, 0);
    *present = code == CURLUE_OK && value;
    std::string text = *present ? value : "";
    curl_free(value);
    return text;
}

// The flags the client uses for an address set on a transfer.
ParsedUrl parse_like_the_client(std::string const& text)
{
    ParsedUrl parsed;
    CURLU* url = curl_url();
    if (!url)
        return parsed;
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        bool present = false;
        parsed.ok = true;
        parsed.scheme = part(url, CURLUPART_SCHEME, &present);
        parsed.host = part(url, CURLUPART_HOST, &present);
        part(url, CURLUPART_USER, &parsed.has_user);
        part(url, CURLUPART_PORT, &parsed.has_port);
    }
    curl_url_cleanup(url);
    return parsed;
}

// The client writes numeric IPv4 hosts in their dotted form ("127.1" becomes "127.0.0.1"); such a host
// names an address, not one of the listed host names, so it can only pass when it is listed as written.
bool is_dotted_ipv4(std::string_view host)
{
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);

    if (auto host = mc::https_host(text)) {
        check(text.starts_with("https://") && !host->empty());
        check(host->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.")
            == std::string::npos);
        ParsedUrl parsed = parse_like_the_client(text);
        if (parsed.ok) {
            check(parsed.scheme == "https");
            check(!parsed.has_user && !parsed.has_port);
            check(text::equals_ascii_case_insensitive(parsed.host, *host) || is_dotted_ipv4(parsed.host));
        }
    }

    if (mc::is_local_http_url(text)) {
        ParsedUrl parsed = parse_like_the_client(text);
        if (parsed.ok) {
            check(parsed.scheme == "http" && !parsed.has_user);
            check(parsed.host == "127.0.0.1" || text::equals_ascii_case_insensitive(parsed.host, "localhost"));
        }
    }
    return 0;
}
