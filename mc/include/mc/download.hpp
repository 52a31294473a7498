#pragma once
// The download agent: the only way the program fetches over HTTP. An agent reaches a fixed list of hosts
// over https (a local agent reaches only this machine over plain http), takes its proxy from the
// environment, follows no redirect, and hands out a body only when the answer is status 200 and no larger
// than the caller's limit. Its failures are one small error type whose texts are written for the player.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

struct DownloadError {
    enum class Kind {
        NotAllowed, // `text` is the address that was asked for
        Offline,    // `text` is the HTTP client's description of the failure
        Status,     // `status` is the answer's HTTP status
        TooBig,
    };
    Kind kind = Kind::Offline;
    std::string text;
    std::uint16_t status = 0;

    static DownloadError not_allowed(std::string_view address) { return {Kind::NotAllowed, std::string(address), 0}; }
    static DownloadError offline(std::string description) { return {Kind::Offline, std::move(description), 0}; }
    static DownloadError bad_status(std::uint16_t code) { return {Kind::Status, {}, code}; }
    static DownloadError too_big() { return {Kind::TooBig, {}, 0}; }
    // A body sink answered false; see BodySink.
    static DownloadError stopped_by_receiver() { return offline("the download was stopped by its receiver"); }

    bool operator==(DownloadError const&) const = default;
};

// Appends the text in double quotes with backslash escapes, as the log shows texts inside a record.
void append_debug_string(std::string& out, std::string_view text);

// The player's text: neither the status nor the client's description shows in it.
std::string download_error_text(DownloadError const& error);
// The form for the log: `Status(404)`, `NotAllowed("...")` with the usual escapes, `TooBig`.
std::string download_error_debug(DownloadError const& error);

// Receives the body piece by piece, in order. Answering false stops the download; the call then fails
// with `Offline`, and the receiver, which knows why it refused, reports its own reason.
using BodySink = std::function<bool(std::string_view piece)>;

// Anything that downloads. The setup run is given one of these, so that it can be handed any object
// that fetches; the download agent is its only implementation.
class HttpAgent {
public:
    virtual ~HttpAgent() = default;
    // Streams the body of `address` to `sink` and answers its length. The sink never receives more than
    // `limit` bytes in all: a declared length over the limit is refused before the body is read, and
    // reading stops one byte past it.
    virtual std::expected<std::uint64_t, DownloadError> http_agent_call(std::string_view address,
        std::uint64_t limit, BodySink const& sink)
        = 0;
};

// The body of `address` in memory, at most `limit` bytes.
std::expected<std::string, DownloadError> http_agent_call(HttpAgent& agent, std::string_view address,
    std::uint64_t limit);

// Limits and trust that only tests change: shorter time limits, and a loopback server standing in for
// a listed host with a certificate of the test's own. TLS verification itself is never switched off.
struct AgentTesting {
    std::chrono::milliseconds connect_limit{15'000};
    std::chrono::milliseconds total_limit{300'000};
    // PEM certificates trusted in place of the system's.
    std::string trusted_ca_pem;
    // "host:port:connect-host:connect-port" entries: where a listed host is really reached.
    std::vector<std::string> connect_to;
};

// What one call asks beyond the body: the media type it accepts, and whether every success status is
// taken (an answer of 204 then has no body) rather than 200 alone.
struct FetchOptions {
    std::string accept;
    bool any_success_status = false;
};

struct Fetched {
    std::uint64_t length = 0;
    std::uint16_t status = 200;
};

class DownloadAgent final : public HttpAgent {
public:
    DownloadAgent(DownloadAgent&&) noexcept;
    DownloadAgent& operator=(DownloadAgent&&) noexcept;
    ~DownloadAgent() override;

    std::expected<std::uint64_t, DownloadError> http_agent_call(std::string_view address, std::uint64_t limit,
        BodySink const& sink) override;
    using HttpAgent::http_agent_call;
    std::expected<Fetched, DownloadError> fetch(std::string_view address, std::uint64_t limit, BodySink const& sink,
        FetchOptions const& options);

    // Every later request must end within `limit`, from connecting until the whole body is read.
    void limit_each_request(std::chrono::milliseconds limit);

    std::vector<std::string> const& hosts() const;
    bool local_http() const;

    struct Client; // the HTTP client and its connection pool, private to the implementation
    explicit DownloadAgent(std::unique_ptr<Client> client);

private:
    std::unique_ptr<Client> m_client;
};

// Sets the HTTP client up for the whole process; the program's start calls it before any thread runs
// (building an agent calls it too). Broken connections are reported as errors, never as SIGPIPE.
void init_http_client();

// An agent for https addresses on the listed hosts (letter case ignored). The proxy is read from the
// environment now, once.
DownloadAgent new_download_agent(std::string_view user_agent, std::vector<std::string> hosts,
    AgentTesting const& testing = {});
// An agent for plain-http addresses of this machine only (`is_local_http_url`); it has no host list.
DownloadAgent new_local_download_agent(std::string_view user_agent, AgentTesting const& testing = {});

// The host of an https address as written, or nothing: no port, no user information, no control
// character, blank or backslash anywhere after the scheme.
std::optional<std::string> https_host(std::string_view text);
// Whether the text is a plain-http address of this machine: 127.0.0.1 or localhost, an optional port of
// at most five digits.
bool is_local_http_url(std::string_view text);

// The proxy the environment names, and the hosts that bypass it.
struct ProxyChoice {
    std::string proxy;    // empty: connect directly
    std::string no_proxy; // comma-separated hosts; empty: none bypass
    bool operator==(ProxyChoice const&) const = default;
};
using EnvironmentLookup = std::function<std::optional<std::string>(char const* name)>;
// The first set of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy; the bypass
// from NO_PROXY, else no_proxy.
ProxyChoice proxy_from_environment(EnvironmentLookup const& lookup);
ProxyChoice proxy_from_environment();

}
