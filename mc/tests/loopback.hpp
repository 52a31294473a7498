#pragma once
// Real servers for the download tests, on 127.0.0.1 with ports the kernel picks: an HTTP or HTTPS server
// (cpp-httplib) with a certificate made for the test, and a small proxy that tunnels CONNECT requests.
#include <httplib.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// The few socket calls whose names differ between the platforms. (The HTTP server has started Winsock
// before any test runs.)
#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket no_socket = INVALID_SOCKET;
inline void close_socket(Socket s) { closesocket(s); }
inline void shut_socket(Socket s) { shutdown(s, SD_BOTH); }
inline int poll_sockets(pollfd* fds, unsigned long count, int ms) { return WSAPoll(fds, count, ms); }
inline constexpr int send_flags = 0;
#else
using Socket = int;
inline constexpr Socket no_socket = -1;
inline void close_socket(Socket s) { close(s); }
inline void shut_socket(Socket s) { shutdown(s, SHUT_RDWR); }
inline int poll_sockets(pollfd* fds, nfds_t count, int ms) { return poll(fds, count, ms); }
inline constexpr int send_flags = MSG_NOSIGNAL;
#endif

// A certificate authority that the system's certificate store trusts: on Windows, the one that
// scripts/wine-ctest made for the run and put in the Wine prefix's Root store alone, found through
// PANEL_TEST_ROOT_CA and PANEL_TEST_ROOT_CA_KEY. Nothing where there is none.
class TestRoot {
public:
    static TestRoot const* get()
    {
        static TestRoot const* const root = [] {
            char const* cert = std::getenv("PANEL_TEST_ROOT_CA");
            char const* key = std::getenv("PANEL_TEST_ROOT_CA_KEY");
            if (!cert || !key || !*cert || !*key)
                return static_cast<TestRoot*>(nullptr);
            auto* made = new TestRoot(cert, key);
            if (!made->m_cert || !made->m_key)
                throw std::runtime_error("the test root's files cannot be read");
            return made;
        }();
        return root;
    }

    X509* cert() const { return m_cert; }
    EVP_PKEY* key() const { return m_key; }

private:
    TestRoot(char const* cert, char const* key)
    {
        if (BIO* bio = BIO_new_file(cert, "r")) {
            m_cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
        if (BIO* bio = BIO_new_file(key, "r")) {
            m_key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
    }
    X509* m_cert = nullptr;
    EVP_PKEY* m_key = nullptr;
};

// A certificate for the given host names and 127.0.0.1, made afresh for each test: self-signed, or issued
// by the system's test root.
class Certificate {
public:
    explicit Certificate(std::vector<std::string> const& names, TestRoot const* issuer = nullptr)
    {
        m_key = EVP_EC_gen("P-256");
        m_cert = X509_new();
        if (!m_key || !m_cert)
            throw std::runtime_error("cannot make a test certificate");
        X509_set_version(m_cert, 2);
        static std::atomic<long> serial{1};
        ASN1_INTEGER_set(X509_get_serialNumber(m_cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(m_cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 86400);
        X509_set_pubkey(m_cert, m_key);
        X509_NAME* subject = X509_get_subject_name(m_cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
            reinterpret_cast<unsigned char const*>("loopback test"), -1, -1, 0);
        X509_set_issuer_name(m_cert, issuer ? X509_get_subject_name(issuer->cert()) : subject);
        std::string alt = "IP:127.0.0.1";
        for (auto const& name : names)
            alt += ",DNS:" + name;
        add_extension(NID_basic_constraints, issuer ? "critical,CA:FALSE" : "critical,CA:TRUE", issuer);
        add_extension(NID_subject_alt_name, alt.c_str(), issuer);
        if (issuer)
            add_extension(NID_ext_key_usage, "serverAuth", issuer);
        // Wine's certificate check judges an ECDSA signature invalid when its r or s is shorter than the
        // curve's 32 bytes, which one signature in about 128 is: such a certificate is signed again.
        EVP_PKEY* signer = issuer ? issuer->key() : m_key;
        do {
            if (!X509_sign(m_cert, signer, EVP_sha256()))
                throw std::runtime_error("cannot sign a test certificate");
        } while (EVP_PKEY_get_base_id(signer) == EVP_PKEY_EC && has_short_ecdsa_signature());
    }
    ~Certificate()
    {
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
    }
    Certificate(Certificate const&) = delete;
    Certificate& operator=(Certificate const&) = delete;

    X509* cert() const { return m_cert; }
    EVP_PKEY* key() const { return m_key; }
    std::string pem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, m_cert);
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        std::string text(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return text;
    }

private:
    bool has_short_ecdsa_signature() const
    {
        ASN1_BIT_STRING const* signature = nullptr;
        X509_get0_signature(&signature, nullptr, m_cert);
        unsigned char const* bytes = signature->data;
        ECDSA_SIG* parts = d2i_ECDSA_SIG(nullptr, &bytes, signature->length);
        if (!parts)
            throw std::runtime_error("cannot read a test certificate's signature");
        bool const is_short = BN_num_bytes(ECDSA_SIG_get0_r(parts)) < 32 || BN_num_bytes(ECDSA_SIG_get0_s(parts)) < 32;
        ECDSA_SIG_free(parts);
        return is_short;
    }

    void add_extension(int nid, char const* value, TestRoot const* issuer)
    {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer->cert() : m_cert, m_cert, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(m_cert, extension, -1);
        X509_EXTENSION_free(extension);
    }

    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
};

// An HTTP server (or HTTPS, given a certificate) on 127.0.0.1; routes are added before start().
// Handlers that wait call wait_for_release(), which returns when the server is being stopped.
class Server {
public:
    Server() : m_server(std::make_unique<httplib::Server>()) {}
    explicit Server(Certificate const& certificate)
        : m_server(std::make_unique<httplib::SSLServer>(certificate.cert(), certificate.key()))
    {
    }
    ~Server() { stop(); }
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;

    httplib::Server& routes() { return *m_server; }

    void start()
    {
        m_server->set_pre_routing_handler([this](httplib::Request const& request, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.path);
            m_user_agents.push_back(request.get_header_value("User-Agent"));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // A stop before the accept loop runs would be missed and leave the loop waiting for ever.
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_release.notify_all();
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }

    void wait_for_release()
    {
        std::unique_lock lock(m_mutex);
        m_release.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
    }

    int port() const { return m_port; }
    std::string http_url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    // A CURLOPT_CONNECT_TO entry that sends https requests for `host` here.
    std::string connect_to(std::string_view host) const
    {
        return std::string(host) + ":443:127.0.0.1:" + std::to_string(m_port);
    }

    // The paths of the requests received, and their user agents.
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> user_agents()
    {
        std::lock_guard lock(m_mutex);
        return m_user_agents;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_user_agents;
};

// A proxy for https: it answers CONNECT requests to 127.0.0.1 and pipes bytes both ways.
class ConnectProxy {
public:
    ConnectProxy()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 8) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot start the test proxy");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ConnectProxy()
    {
        m_stopping = true;
        shut_socket(m_listener);
        // Windows wakes a thread blocked in accept only when the socket is closed.
#ifdef _WIN32
        close_socket(m_listener);
        m_thread.join();
#else
        m_thread.join();
        close_socket(m_listener);
#endif
    }
    ConnectProxy(ConnectProxy const&) = delete;
    ConnectProxy& operator=(ConnectProxy const&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The request lines of the CONNECT requests seen.
    std::vector<std::string> tunnels()
    {
        std::lock_guard lock(m_mutex);
        return m_tunnels;
    }

private:
    void serve()
    {
        while (!m_stopping) {
            Socket client = accept(m_listener, nullptr, nullptr);
            if (client == no_socket)
                return;
            tunnel(client); // one at a time is enough for the tests
            close_socket(client);
        }
    }

    void tunnel(Socket client)
    {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard lock(m_mutex);
            m_tunnels.push_back(line);
        }
        std::string const prefix = "CONNECT 127.0.0.1:";
        if (!line.starts_with(prefix)) {
            send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        int port = std::stoi(line.substr(prefix.size()));
        Socket upstream = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close_socket(upstream);
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        while (!m_stopping && poll_sockets(fds, 2, 200) >= 0) {
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n))))
                    closed = true;
            }
            if (closed)
                break;
        }
        close_socket(upstream);
    }

    static bool send_all(Socket fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto n = send(fd, bytes.data(), static_cast<int>(bytes.size()), send_flags);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    Socket m_listener = no_socket;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_tunnels;
};

}
