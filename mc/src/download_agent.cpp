// The download agent on libcurl: one easy handle per agent, so its connections are kept between calls.
#include "mc/download.hpp"

#include "text/unicode.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <mutex>

namespace mc {

void init_http_client()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
#ifdef SIGPIPE
        // The client is told not to use signals (it runs on worker threads), so a peer that closes a
        // connection while TLS writes to it would otherwise end the process with SIGPIPE. (Windows has
        // no such signal: a write to a closed socket fails with an error there.)
        std::signal(SIGPIPE, SIG_IGN);
#endif
    });
}

struct DownloadAgent::Client {
    std::vector<std::string> hosts;
    bool local_http = false;
    std::string proxy;
    CURL* easy = nullptr;
    curl_slist* connect_to = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::mutex mutex; // one transfer at a time on the one connection pool

    ~Client()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(connect_to);
    }
};

namespace {

// Why a transfer was ended by our own callbacks rather than by the client.
enum class Stop { None, Status, Redirect, TooBig, Refused };

struct Transfer {
    CURL* easy;
    std::uint64_t limit;
    BodySink const* sink;
    bool any_success = false;
    std::uint64_t received = 0;
    long status = 0;
    bool answer_seen = false;
    bool has_location = false;
    Stop stop = Stop::None;
};

bool names_header(std::string_view line, std::string_view name)
{
    return line.size() > name.size() && line[name.size()] == ':'
        && text::equals_ascii_case_insensitive(line.substr(0, name.size()), name);
}

// The status is judged before the declared length, and both before any byte of the body is read: an
// error page of any size is a status failure, never "too big".
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    if (transfer.answer_seen) // trailers after a chunked body
        return length;
    if (line.starts_with("HTTP/")) {
        transfer.has_location = false;
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) // an interim answer; the real one follows
            return length;
        transfer.answer_seen = true;
        transfer.status = code;
        if (code != 200 && !(transfer.any_success && code >= 200 && code < 300)) {
            transfer.stop = code >= 300 && code < 400 && transfer.has_location ? Stop::Redirect : Stop::Status;
            return 0;
        }
        curl_off_t declared = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (declared >= 0 && static_cast<std::uint64_t>(declared) > transfer.limit) {
            transfer.stop = Stop::TooBig;
            return 0;
        }
        return length;
    }
    if (names_header(line, "location") && !text::trim(line.substr(9)).empty())
        transfer.has_location = true;
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (length > transfer.limit - transfer.received) {
        transfer.stop = Stop::TooBig;
        return 0;
    }
    transfer.received += length;
    if (!(*transfer.sink)(std::string_view(data, length))) {
        transfer.stop = Stop::Refused;
        return 0;
    }
    return length;
}

// The client's own words, without the proxy address: it may carry a user name and password, and the
// description reaches the log.
std::string describe_failure(CURLcode code, char const* buffer, std::string const& proxy)
{
    std::string description = buffer[0] ? buffer : curl_easy_strerror(code);
    if (!proxy.empty()) {
        for (auto at = description.find(proxy); at != std::string::npos; at = description.find(proxy, at))
            description.replace(at, proxy.size(), "the proxy");
    }
    return description;
}

}

DownloadAgent::DownloadAgent(std::unique_ptr<Client> client)
    : m_client(std::move(client))
{
}
DownloadAgent::DownloadAgent(DownloadAgent&&) noexcept = default;
DownloadAgent& DownloadAgent::operator=(DownloadAgent&&) noexcept = default;
DownloadAgent::~DownloadAgent() = default;

std::vector<std::string> const& DownloadAgent::hosts() const
{
    return m_client->hosts;
}

bool DownloadAgent::local_http() const
{
    return m_client->local_http;
}

std::expected<std::uint64_t, DownloadError> DownloadAgent::http_agent_call(std::string_view address,
    std::uint64_t limit, BodySink const& sink)
{
    auto fetched = fetch(address, limit, sink, {});
    if (!fetched) return std::unexpected(fetched.error());
    return fetched->length;
}

void DownloadAgent::limit_each_request(std::chrono::milliseconds limit)
{
    std::lock_guard lock(m_client->mutex);
    if (m_client->easy) curl_easy_setopt(m_client->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
}

std::expected<Fetched, DownloadError> DownloadAgent::fetch(std::string_view address, std::uint64_t limit,
    BodySink const& sink, FetchOptions const& options)
{
    Client& client = *m_client;
    bool allowed = false;
    if (client.local_http) {
        allowed = is_local_http_url(address);
    } else if (auto host = https_host(address)) {
        allowed = std::ranges::any_of(client.hosts,
            [&](std::string const& listed) { return text::equals_ascii_case_insensitive(*host, listed); });
    }
    if (!allowed)
        return std::unexpected(DownloadError::not_allowed(address));

    std::lock_guard lock(client.mutex);
    if (!client.easy)
        return std::unexpected(DownloadError::offline("the HTTP client could not be set up"));

    Transfer transfer{client.easy, limit, &sink, options.any_success_status};
    std::string url(address);
    client.error_buffer[0] = '\0';
    curl_slist* headers = nullptr;
    if (!options.accept.empty()) headers = curl_slist_append(nullptr, ("Accept: " + options.accept).c_str());
    curl_easy_setopt(client.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(client.easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(client.easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(client.easy, CURLOPT_WRITEDATA, &transfer);
    CURLcode code = curl_easy_perform(client.easy);
    // The handle is reused by the next call, which may ask for no header at all.
    curl_easy_setopt(client.easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    switch (transfer.stop) {
    case Stop::Status:
        return std::unexpected(DownloadError::bad_status(static_cast<std::uint16_t>(transfer.status)));
    case Stop::Redirect:
        return std::unexpected(DownloadError::offline("the server sent the download elsewhere, and redirects are "
                                                      "not followed"));
    case Stop::TooBig:
        return std::unexpected(DownloadError::too_big());
    case Stop::Refused:
        return std::unexpected(DownloadError::stopped_by_receiver());
    case Stop::None:
        break;
    }
    if (code != CURLE_OK)
        return std::unexpected(DownloadError::offline(describe_failure(code, client.error_buffer, client.proxy)));
    long status = 0;
    curl_easy_getinfo(client.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 && !(options.any_success_status && status >= 200 && status < 300))
        return std::unexpected(DownloadError::bad_status(static_cast<std::uint16_t>(status)));
    return Fetched {transfer.received, static_cast<std::uint16_t>(status)};
}

namespace {

void configure(DownloadAgent::Client& client, std::string_view user_agent, AgentTesting const& testing)
{
    CURL* easy = client.easy;
    char const* scheme = client.local_http ? "http" : "https";
    std::string agent_text(user_agent);
    ProxyChoice proxy = proxy_from_environment();
    client.proxy = proxy.proxy;

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, client.error_buffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent_text.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(testing.connect_limit.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(testing.total_limit.count()));
    // The proxy is set explicitly, also when there is none: the client's own reading of the environment
    // prefers other variables than ours.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Bigger reads than the client's default move large pack files with fewer calls.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    // No CURLOPT_ACCEPT_ENCODING: limits and hashes apply to the bytes the server sends, and a small
    // compressed answer can never unpack into a huge one.

    if (!testing.trusted_ca_pem.empty()) {
        curl_blob blob{const_cast<char*>(testing.trusted_ca_pem.data()), testing.trusted_ca_pem.size(),
            CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    for (auto const& entry : testing.connect_to)
        client.connect_to = curl_slist_append(client.connect_to, entry.c_str());
    if (client.connect_to)
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, client.connect_to);
}

std::unique_ptr<DownloadAgent::Client> make_client(std::vector<std::string> hosts, bool local_http,
    std::string_view user_agent, AgentTesting const& testing)
{
    init_http_client();
    auto client = std::make_unique<DownloadAgent::Client>();
    client->hosts = std::move(hosts);
    client->local_http = local_http;
    client->easy = curl_easy_init();
    if (client->easy)
        configure(*client, user_agent, testing);
    return client;
}

}

DownloadAgent new_download_agent(std::string_view user_agent, std::vector<std::string> hosts,
    AgentTesting const& testing)
{
    return DownloadAgent(make_client(std::move(hosts), false, user_agent, testing));
}

DownloadAgent new_local_download_agent(std::string_view user_agent, AgentTesting const& testing)
{
    return DownloadAgent(make_client({}, true, user_agent, testing));
}

}
