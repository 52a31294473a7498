#pragma once
// One TCP connection to a server named by host and port, with every wait bounded by the caller.
#include "os/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace os {

enum class TcpFailure {
    NoAddress, // the resolver failed or gave no address
    Io,        // connecting failed or timed out
};

struct TcpError {
    TcpFailure failure = TcpFailure::Io;
    Error error;
};

// A connected stream with the Nagle delay switched off; closed when dropped. Sends never raise SIGPIPE.
class TcpStream {
public:
    // Resolves the host (a name, or an IPv4 or IPv6 literal) with the system's resolver, asks no SRV
    // record, and connects to the first address it gives within `wait`; later addresses are never tried.
    // A host holding a NUL names no address: the resolver would see only the text before it.
    static std::expected<TcpStream, TcpError> connect(std::string_view host, std::uint16_t port,
        std::chrono::milliseconds wait);

    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(TcpStream const&) = delete;
    TcpStream& operator=(TcpStream const&) = delete;
    ~TcpStream();

    // One send: waits at most `wait` for room, then answers how many bytes went out (at least one).
    std::expected<std::size_t, Error> send_some(std::span<char const> bytes, std::chrono::milliseconds wait);
    // One receive: waits at most `wait` for bytes; 0 means the peer closed its side.
    std::expected<std::size_t, Error> receive_some(std::span<char> into, std::chrono::milliseconds wait);

private:
    explicit TcpStream(std::intptr_t socket) : m_socket(socket) { }
    void close();

    std::intptr_t m_socket; // a file descriptor, or a SOCKET on Windows
};

// The error a wait that ran out is reported with.
Error timed_out_error();
bool is_timed_out(Error const& error);

}
