// Windows side of the TCP stream: Winsock, non-blocking, every wait done by select.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/tcp.hpp"

#include "text/unicode.hpp"

#include <algorithm>
#include <string>

namespace os {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

SOCKET as_socket(std::intptr_t s) { return static_cast<SOCKET>(s); }

// A SOCKET is unsigned, so an empty stream is recognized by equality with this value and not by a
// negative sign.
constexpr std::intptr_t no_socket = static_cast<std::intptr_t>(INVALID_SOCKET);

// Winsock keeps its last error per thread and a later call can replace it, so this must run
// directly after the failing call.
Error last_socket_error() { return error_from_code(static_cast<unsigned long>(WSAGetLastError())); }

// Winsock is started once per process and left running: it is torn down with the process.
std::expected<void, Error> start_winsock()
{
    // The language runs this initializer once even if several threads arrive together. The result
    // is kept, so a failed start is reported again on later calls without another attempt.
    static int const started = [] {
        WSADATA data {};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        return std::unexpected(error_from_code(static_cast<unsigned long>(started)));
    return {};
}

// Read watches the read set and the other two the write set; Connect also watches the exception
// set, because a refused connection never becomes writable.
enum class Want { Read, Write, Connect };

// Waits until the socket is ready or `until` passes. A failed connect shows in the exception set.
std::expected<void, Error> wait_for(SOCKET s, Want want, Clock::time_point until)
{
    // Rounded up, so a last fraction of a millisecond is still waited for instead of counting as
    // expired.
    auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    if (left.count() <= 0)
        return std::unexpected(timed_out_error());
    auto ms = std::min<milliseconds::rep>(left.count(), 1 << 30);
    // Splits the milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
    timeval tv { static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000) };
    fd_set read_set, write_set, except_set;
    FD_ZERO(&read_set);
    FD_ZERO(&write_set);
    FD_ZERO(&except_set);
    if (want == Want::Read)
        FD_SET(s, &read_set);
    else
        FD_SET(s, &write_set);
    if (want == Want::Connect)
        FD_SET(s, &except_set);
    // Winsock ignores the first argument. A socket in the exception set also counts as ready, so
    // after a connect the caller must still ask for the outcome.
    int n = ::select(0, &read_set, &write_set, &except_set, &tv);
    if (n == SOCKET_ERROR)
        return std::unexpected(last_socket_error());
    if (n == 0)
        return std::unexpected(timed_out_error());
    return {};
}

}

Error timed_out_error() { return error_from_code(WSAETIMEDOUT); }

bool is_timed_out(Error const& error) { return error.code == WSAETIMEDOUT; }

std::expected<TcpStream, TcpError> TcpStream::connect(std::string_view host, std::uint16_t port, milliseconds wait)
{
    auto until = Clock::now() + wait;
    // Must come before the lookup and the socket calls, which fail until Winsock has been started.
    if (auto started = start_winsock(); !started)
        return std::unexpected(TcpError { TcpFailure::Io, started.error() });
    // The lookup takes a zero-terminated string, so an embedded zero would silently shorten the
    // host name.
    if (host.empty() || host.find('\0') != std::string_view::npos)
        return std::unexpected(TcpError { TcpFailure::NoAddress, error_from_code(WSAHOST_NOT_FOUND) });

    auto wide_host = text::utf8_to_utf16_lossy(host);
    auto wide_port = std::to_wstring(port);
    ADDRINFOW hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    // The wide lookup accepts host names outside ASCII. The cast works because wchar_t and
    // char16_t are both 16 bits wide on Windows.
    int code = GetAddrInfoW(reinterpret_cast<wchar_t const*>(wide_host.c_str()), wide_port.c_str(), &hints, &found);
    if (code != 0 || !found) {
        if (found)
            FreeAddrInfoW(found);
        // The lookup returns its error directly. A zero code with an empty list is reported as
        // host not found, so the error never carries code 0.
        return std::unexpected(TcpError { TcpFailure::NoAddress,
            error_from_code(static_cast<unsigned long>(code ? code : WSAHOST_NOT_FOUND)) });
    }
    ADDRINFOW const& first = *found;
    // The no-inherit flag keeps child processes from receiving the socket and holding the
    // connection open.
    SOCKET s = WSASocketW(first.ai_family, first.ai_socktype, first.ai_protocol, nullptr, 0,
        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        // Saved before the address list is freed, since that call could overwrite the thread's
        // last error.
        Error error = last_socket_error();
        FreeAddrInfoW(found);
        return std::unexpected(TcpError { TcpFailure::Io, error });
    }
    // The stream takes ownership here, so each later return on failure closes the socket through
    // its destructor.
    TcpStream stream(static_cast<std::intptr_t>(s));
    u_long non_blocking = 1;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        FreeAddrInfoW(found);
        return std::unexpected(TcpError { TcpFailure::Io, last_socket_error() });
    }
    int rc = ::connect(s, first.ai_addr, static_cast<int>(first.ai_addrlen));
    // Taken before the list is freed, for the same reason as above; a connect that succeeds at
    // once leaves it empty.
    Error failed = rc == 0 ? Error {} : last_socket_error();
    FreeAddrInfoW(found);
    if (rc != 0) {
        // Winsock's sign that a non-blocking connect has begun and is still under way; other codes
        // end the attempt.
        if (failed.code != WSAEWOULDBLOCK)
            return std::unexpected(TcpError { TcpFailure::Io, failed });
        if (auto ready = wait_for(s, Want::Connect, until); !ready)
            return std::unexpected(TcpError { TcpFailure::Io, ready.error() });
        // The wait ends for success and failure alike, and this option tells them apart: zero
        // means connected.
        int so_error = 0;
        int length = sizeof so_error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length) != 0)
            return std::unexpected(TcpError { TcpFailure::Io, last_socket_error() });
        if (so_error != 0)
            return std::unexpected(TcpError { TcpFailure::Io, error_from_code(static_cast<unsigned long>(so_error)) });
    }
    // Small writes go out at once instead of waiting to be merged with later ones.
    BOOL on = TRUE;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char const*>(&on), sizeof on) != 0)
        return std::unexpected(TcpError { TcpFailure::Io, last_socket_error() });
    return stream;
}

// Leaves the source without a socket, so only the new stream closes it.
TcpStream::TcpStream(TcpStream&& other) noexcept : m_socket(other.m_socket) { other.m_socket = no_socket; }

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept
{
    // Closing first on a self-move would lose the very socket that is to be kept.
    if (this != &other) {
        close();
        m_socket = other.m_socket;
        other.m_socket = no_socket;
    }
    return *this;
}

TcpStream::~TcpStream() { close(); }

void TcpStream::close()
{
    if (m_socket != no_socket)
        ::closesocket(as_socket(m_socket));
    m_socket = no_socket;
}

std::expected<std::size_t, Error> TcpStream::send_some(std::span<char const> bytes, milliseconds wait)
{
    auto until = Clock::now() + wait;
    SOCKET s = as_socket(m_socket);
    // Winsock takes the length as an int, so one call offers at most 1 GiB. Of a 3 GiB span the
    // first call sends no more than that, and the returned count tells the caller where to go on.
    int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    for (;;) {
        int n = ::send(s, bytes.data(), size, 0);
        if (n > 0)
            return static_cast<std::size_t>(n);
        // Treated as a lost connection, so a loop that sends until all is gone cannot spin on zero
        // progress.
        if (n == 0)
            return std::unexpected(error_from_code(WSAECONNRESET));
        // Only a full send buffer is worth waiting for; any other error goes straight to the
        // caller.
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return std::unexpected(last_socket_error());
        if (auto ready = wait_for(s, Want::Write, until); !ready)
            return std::unexpected(ready.error());
    }
}

std::expected<std::size_t, Error> TcpStream::receive_some(std::span<char> into, milliseconds wait)
{
    auto until = Clock::now() + wait;
    SOCKET s = as_socket(m_socket);
    int size = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30));
    for (;;) {
        int n = ::recv(s, into.data(), size, 0);
        // Zero on a non-empty buffer is the peer's orderly close and is returned as a success, not
        // as an error.
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return std::unexpected(last_socket_error());
        // The same deadline serves every round, so a wake-up that brings no data does not renew
        // the wait.
        if (auto ready = wait_for(s, Want::Read, until); !ready)
            return std::unexpected(ready.error());
    }
}

}
