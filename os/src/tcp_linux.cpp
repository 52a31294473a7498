// Linux side of the TCP stream: POSIX sockets, non-blocking, every wait done by poll.
#include "os/tcp.hpp"

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace os {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Waits for `events` on the socket until `until`; a signal that cuts the wait short resumes it.
std::expected<void, Error> wait_for(int fd, short events, Clock::time_point until)
{
    // The time left is worked out anew from the fixed deadline on each round, so repeated signals
    // cannot stretch the wait.
    for (;;) {
        // Rounding up keeps a remainder such as 0.3 ms from becoming zero and timing out early.
        auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return std::unexpected(timed_out_error());
        pollfd p { fd, events, 0 };
        // The cap keeps the count within an int. If poll returns 0 at the cap, the loop simply
        // waits again.
        int n = ::poll(&p, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 1 << 30)));
        // An error or hang-up on the socket also counts as ready; the caller's next socket call
        // brings out the actual cause.
        if (n > 0)
            return {};
        if (n < 0 && errno != EINTR)
            return std::unexpected(last_error());
    }
}

Error resolver_error(int code)
{
    // This code means the cause is in errno. The other resolver codes have their own numbering, so
    // they keep their own text instead of going through error_from_code.
    if (code == EAI_SYSTEM)
        return last_error();
    return Error { ErrorKind::Other, static_cast<unsigned long>(code), gai_strerror(code) };
}

}

Error timed_out_error() { return error_from_code(ETIMEDOUT); }

bool is_timed_out(Error const& error) { return error.code == ETIMEDOUT; }

std::expected<TcpStream, TcpError> TcpStream::connect(std::string_view host, std::uint16_t port, milliseconds wait)
{
    // The deadline is fixed before the lookup, so time spent resolving leaves less for connecting.
    auto until = Clock::now() + wait;
    // A zero byte inside the name would end the C string early, and a different, shorter host
    // would be looked up.
    if (host.empty() || host.find('\0') != std::string_view::npos)
        return std::unexpected(TcpError { TcpFailure::NoAddress, resolver_error(EAI_NONAME) });

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int code = ::getaddrinfo(std::string(host).c_str(), std::to_string(port).c_str(), &hints, &found);
    if (code != 0 || !found) {
        if (found)
            ::freeaddrinfo(found);
        return std::unexpected(TcpError { TcpFailure::NoAddress, resolver_error(code ? code : EAI_NONAME) });
    }
    addrinfo const& first = *found;
    // Close-on-exec keeps the socket out of programs started later, and non-blocking mode lets
    // connect return at once so that poll can enforce the deadline.
    int fd = ::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, first.ai_protocol);
    if (fd < 0) {
        ::freeaddrinfo(found);
        return std::unexpected(TcpError { TcpFailure::Io, last_error() });
    }
    // From here the stream owns the descriptor, so the early returns below close it.
    TcpStream stream(fd);
    int rc = ::connect(fd, first.ai_addr, first.ai_addrlen);
    // Read before freeaddrinfo, which may change errno. The value means nothing when rc is 0.
    Error failed = last_error();
    ::freeaddrinfo(found);
    if (rc != 0) {
        // Both codes mean the connection attempt goes on in the background; any other one is
        // final.
        if (failed.code != EINPROGRESS && failed.code != EINTR)
            return std::unexpected(TcpError { TcpFailure::Io, failed });
        if (auto ready = wait_for(fd, POLLOUT, until); !ready)
            return std::unexpected(TcpError { TcpFailure::Io, ready.error() });
        // Becoming writable only shows that the attempt has ended. SO_ERROR tells whether it
        // succeeded.
        int so_error = 0;
        socklen_t length = sizeof so_error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0)
            return std::unexpected(TcpError { TcpFailure::Io, last_error() });
        if (so_error != 0)
            return std::unexpected(TcpError { TcpFailure::Io, error_from_code(static_cast<unsigned long>(so_error)) });
    }
    // Turns off Nagle's algorithm, so small writes are not held back to be merged.
    int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return std::unexpected(TcpError { TcpFailure::Io, last_error() });
    return stream;
}

// The source is emptied so that the two destructors do not close the same descriptor.
TcpStream::TcpStream(TcpStream&& other) noexcept : m_socket(other.m_socket) { other.m_socket = -1; }

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept
{
    // Without this test, moving a stream onto itself would close its own socket.
    if (this != &other) {
        close();
        m_socket = other.m_socket;
        other.m_socket = -1;
    }
    return *this;
}

TcpStream::~TcpStream() { close(); }

void TcpStream::close()
{
    if (m_socket >= 0)
        ::close(static_cast<int>(m_socket));
    // The reset makes a second close, including the destructor's, do nothing.
    m_socket = -1;
}

std::expected<std::size_t, Error> TcpStream::send_some(std::span<char const> bytes, milliseconds wait)
{
    auto until = Clock::now() + wait;
    int fd = static_cast<int>(m_socket);
    for (;;) {
        // A peer that has gone must give an error here, not a SIGPIPE that ends the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // This can be less than was offered; the caller sends the rest with further calls.
        if (n > 0)
            return static_cast<std::size_t>(n);
        // Reported as an error, so a successful result always stands for at least one byte sent.
        if (n == 0)
            return std::unexpected(error_from_code(EPIPE));
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::unexpected(last_error());
        // The send is tried first, so poll is needed only when the socket's buffer is full; after
        // the wait the loop tries again.
        if (auto ready = wait_for(fd, POLLOUT, until); !ready)
            return std::unexpected(ready.error());
    }
}

std::expected<std::size_t, Error> TcpStream::receive_some(std::span<char> into, milliseconds wait)
{
    auto until = Clock::now() + wait;
    int fd = static_cast<int>(m_socket);
    for (;;) {
        ssize_t n = ::recv(fd, into.data(), into.size(), 0);
        // For a non-empty buffer, zero means the peer has finished sending. It is passed on as a
        // success, so callers must check for it.
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::unexpected(last_error());
        if (auto ready = wait_for(fd, POLLIN, until); !ready)
            return std::unexpected(ready.error());
    }
}

}
