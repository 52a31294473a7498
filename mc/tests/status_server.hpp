#pragma once
// A game status server for the tests, on 127.0.0.1 with a port the kernel chooses. It takes one
// connection, reads the client's packets as the status protocol frames them and answers as its script
// says; then it closes its side, waits for the client to close and stops. It frames and reads VarInts
// on its own, so the client's encoder is checked against a second reading of the protocol.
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

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace status_test {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket no_socket = INVALID_SOCKET;
inline void close_socket(Socket s) { ::closesocket(s); }
inline constexpr int send_flags = 0;
inline constexpr int shut_send = SD_SEND;
#else
using Socket = int;
inline constexpr Socket no_socket = -1;
inline void close_socket(Socket s) { ::close(s); }
inline constexpr int send_flags = MSG_NOSIGNAL;
inline constexpr int shut_send = SHUT_WR;
#endif

// However a test goes wrong, the server gives up on its own after this long.
inline constexpr int give_up_seconds = 20;

inline void start_sockets()
{
#ifdef _WIN32
    static int const started = [] {
        WSADATA data {};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw std::runtime_error("WSAStartup failed");
#endif
}

inline std::string varint(std::int32_t value)
{
    std::string out;
    auto bits = static_cast<std::uint32_t>(value);
    while (bits >= 0x80) {
        out.push_back(static_cast<char>((bits & 0x7F) | 0x80));
        bits >>= 7;
    }
    out.push_back(static_cast<char>(bits));
    return out;
}

inline std::string frame(std::string_view packet) { return varint(static_cast<std::int32_t>(packet.size())) + std::string(packet); }

// Packet 3: id 0, the text's length, the text.
inline std::string status_packet(std::string_view text)
{
    return varint(0) + varint(static_cast<std::int32_t>(text.size())) + std::string(text);
}

struct Handshake {
    std::int32_t protocol = 0;
    std::string host;
    std::uint16_t port = 0;
    std::int32_t next_state = 0;
};

// The server's end of one connection.
class ServerSide {
public:
    explicit ServerSide(Socket s) : m_socket(s) { }

    // One frame's packet; nothing when the client closed or sent something that is not a frame.
    std::optional<std::string> read_frame()
    {
        auto length = read_length();
        if (!length || *length < 1 || *length > 1 << 20)
            return std::nullopt;
        std::string packet(static_cast<std::size_t>(*length), '\0');
        for (std::size_t done = 0; done < packet.size();) {
            int n = ::recv(m_socket, packet.data() + done, static_cast<int>(packet.size() - done), 0);
            if (n <= 0)
                return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return packet;
    }

    std::optional<Handshake> read_handshake()
    {
        auto packet = read_frame();
        if (!packet)
            return std::nullopt;
        std::string_view rest = *packet;
        Handshake h;
        auto id = take_varint(rest);
        auto protocol = take_varint(rest);
        auto host_length = take_varint(rest);
        if (!id || *id != 0 || !protocol || !host_length || *host_length < 0
            || rest.size() < static_cast<std::size_t>(*host_length) + 2)
            return std::nullopt;
        h.protocol = *protocol;
        h.host = std::string(rest.substr(0, static_cast<std::size_t>(*host_length)));
        rest.remove_prefix(static_cast<std::size_t>(*host_length));
        h.port = static_cast<std::uint16_t>((static_cast<std::uint8_t>(rest[0]) << 8) | static_cast<std::uint8_t>(rest[1]));
        rest.remove_prefix(2);
        auto next = take_varint(rest);
        if (!next || !rest.empty())
            return std::nullopt;
        h.next_state = *next;
        return h;
    }

    // The handshake and the status request, as a client that speaks the protocol sends them.
    std::optional<Handshake> read_opening()
    {
        auto handshake = read_handshake();
        auto request = read_frame();
        if (!handshake || request != std::string(1, '\0'))
            return std::nullopt;
        return handshake;
    }

    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            int n = ::send(m_socket, bytes.data(), static_cast<int>(bytes.size()), send_flags);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One byte at a time with a pause after each; stops when the client has gone.
    bool drip(std::string_view bytes, std::chrono::milliseconds pause)
    {
        for (char c : bytes) {
            if (!send(std::string_view(&c, 1)))
                return false;
            std::this_thread::sleep_for(pause);
        }
        return true;
    }

    // Drops the connection with a reset instead of a close, the way a crashing server does.
    void reset()
    {
        linger hard { 1, 0 };
        ::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<char const*>(&hard), sizeof hard);
        close_socket(m_socket);
        m_socket = no_socket;
    }
    bool was_reset() const { return m_socket == no_socket; }

    // Says nothing and keeps the connection open until the client closes it.
    void wait_until_closed()
    {
        char sink[512];
        while (::recv(m_socket, sink, sizeof sink, 0) > 0) {
        }
    }

    // Reads the client's ping and sends its packet back as the pong.
    std::optional<std::string> echo_ping()
    {
        auto ping = read_frame();
        if (ping)
            send(frame(*ping));
        return ping;
    }

private:
    static std::optional<std::int32_t> take_varint(std::string_view& bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 5 && i < static_cast<int>(bytes.size()); ++i) {
            auto b = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
            value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                bytes.remove_prefix(static_cast<std::size_t>(i) + 1);
                return static_cast<std::int32_t>(value);
            }
        }
        return std::nullopt;
    }

    std::optional<std::int32_t> read_length()
    {
        std::string bytes;
        for (int i = 0; i < 5; ++i) {
            char c = 0;
            if (::recv(m_socket, &c, 1, 0) != 1)
                return std::nullopt;
            bytes.push_back(c);
            if (!(static_cast<std::uint8_t>(c) & 0x80)) {
                std::string_view view = bytes;
                return take_varint(view);
            }
        }
        return std::nullopt;
    }

    Socket m_socket;
};

class StatusServer {
public:
    using Script = std::function<void(ServerSide&)>;

    explicit StatusServer(Script script)
    {
        m_listener = listen_on_loopback(m_port);
        m_thread = std::thread([this, script = std::move(script)] { serve(script); });
    }

    ~StatusServer() { wait(); }

    StatusServer(StatusServer const&) = delete;
    StatusServer& operator=(StatusServer const&) = delete;

    std::uint16_t port() const { return m_port; }

    // Waits until the server has stopped, so that what its script saw can be read.
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // A port on 127.0.0.1 that nothing listens on (taken from the kernel, then let go).
    static std::uint16_t closed_port()
    {
        std::uint16_t port = 0;
        close_socket(listen_on_loopback(port));
        return port;
    }

private:
    static Socket listen_on_loopback(std::uint16_t& port)
    {
        start_sockets();
        Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == no_socket)
            throw std::runtime_error("socket failed");
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0
            || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close_socket(s);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port = ntohs(address.sin_port);
        return s;
    }

    static bool readable(Socket s, int seconds)
    {
#ifdef _WIN32
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv { seconds, 0 };
        return ::select(0, &set, nullptr, nullptr, &tv) == 1;
#else
        pollfd p { s, POLLIN, 0 };
        return ::poll(&p, 1, seconds * 1000) == 1;
#endif
    }

    void serve(Script const& script)
    {
        Socket client = readable(m_listener, give_up_seconds) ? ::accept(m_listener, nullptr, nullptr) : no_socket;
        close_socket(m_listener);
        if (client == no_socket)
            return;
#ifdef _WIN32
        DWORD limit = give_up_seconds * 1000;
#else
        timeval limit { give_up_seconds, 0 };
#endif
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char const*>(&limit), sizeof limit);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char const*>(&limit), sizeof limit);
        ServerSide side(client);
        script(side);
        if (side.was_reset())
            return;
        // Close politely: no more bytes from here, then wait for the client to close, so that nothing
        // the client sent is left unread and the close never turns into a reset.
        ::shutdown(client, shut_send);
        char sink[512];
        while (readable(client, give_up_seconds) && ::recv(client, sink, sizeof sink, 0) > 0) {
        }
        close_socket(client);
    }

    Socket m_listener = no_socket;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

}
