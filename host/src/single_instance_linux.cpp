/*
 * Lets one process per folder and identifier be the primary: it holds a flock on a lock file and
 * listens on a Unix socket beside it, while a later start sends its own SecondStart there as one
 * line and waits for the answer. claim() settles the role; the primary then calls watch(), which
 * passes the listening descriptor to a GSocketService on the GLib main loop. From there
 * on_incoming checks the peer's user, read_more and on_piece gather the line, and the callback
 * gets the parsed start. Starts that connect between claim() and watch() wait in the socket's
 * queue.
 */
#include "host/single_instance.hpp"

#include "host/hand_over.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <utility>

namespace host {
namespace {

// Reads errno, so call it straight after the failed call, before another one can overwrite it.
std::string errno_text(char const* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// The folder must be ours and closed to others, since whoever can write in it could stand in for the
// running program.
std::expected<void, std::string> own_private_folder(std::filesystem::path const& folder)
{
    // A folder that already exists is fine here; the checks below decide whether it may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text("mkdir"));
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and the next check could never
    // fire.
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text("stat"));
    if (S_ISLNK(st.st_mode)) return std::unexpected(folder.string() + " is a link, not a folder");
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::unexpected(folder.string() + " belongs to someone else");
    // Group and other bits must all be clear: 0755 & 077 leaves 055, so the mode is tightened to
    // 0700, while 0700 leaves 0 and is kept.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(errno_text("chmod"));
    return {};
}

std::expected<sockaddr_un, std::string> socket_address(std::filesystem::path const& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    auto text = path.string();
    // The path needs room for its closing zero, so a text exactly as long as sun_path is refused
    // too; the copy below takes size() + 1 bytes.
    if (text.size() >= sizeof(addr.sun_path)) return std::unexpected(std::string("the socket path is too long"));
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
        // hung up into an error return instead of a SIGPIPE, which would end the process by
        // default.
        auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to a line feed, waiting at most the given time for each piece.
std::optional<std::string> read_line(int fd, int timeout_ms)
{
    std::string line;
    char buffer[4096];
    // The limit is checked between pieces, so a peer that never sends a line feed cannot make the
    // line grow without end.
    while (line.size() <= max_hand_over) {
        pollfd p {fd, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(n));
        if (auto end = line.find('\n'); end != std::string::npos) {
            // Drops the line feed and whatever came after it in the same piece.
            line.resize(end);
            return line;
        }
    }
    return std::nullopt;
}

// How long a later start keeps trying: the first start may hold the lock but not listen yet, or be too
// busy starting up to answer at once.
constexpr auto hand_over_deadline = std::chrono::seconds(60);

// Only a failed connect is tried again, every 50 ms until the deadline. Once connected, a failed
// send or a missing or different answer is final.
std::expected<void, std::string> hand_over(std::filesystem::path const& socket_path, SecondStart const& start)
{
    auto addr = socket_address(socket_path);
    if (!addr) return std::unexpected(addr.error());
    auto text = hand_over_line(start);
    auto const deadline = std::chrono::steady_clock::now() + hand_over_deadline;
    std::string last_error;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(errno_text("socket"));
        if (::connect(fd, reinterpret_cast<sockaddr const*>(&*addr), sizeof *addr) == 0) {
            bool sent = write_all(fd, text);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // poll takes 0 as "do not wait" and a negative time as "wait for ever", so a deadline
            // already passed, say -20 ms left, becomes 1 ms.
            auto answer = sent ? read_line(fd, static_cast<int>(std::max<std::int64_t>(left.count(), 1))) : std::nullopt;
            ::close(fd);
            // read_line strips the line feed that hand_over_taken includes, so it is put back for
            // the comparison.
            if (answer && *answer + "\n" == hand_over_taken) return {};
            return std::unexpected(std::string("the running program did not take the start"));
        }
        // Taken before close, which may change errno.
        last_error = errno_text("connect");
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::unexpected(last_error);
}

}

// Watching the listening socket on the main loop: each connection of this user is read piece by piece
// as its bytes arrive, answered "ok" once a whole line is a hand-over, and closed.
struct SingleInstance::Watch {
    GSocketService* service = nullptr;
    GCancellable* cancellable = nullptr;
    // Shared with each Reading, so the function outlives the Watch while a connection still needs
    // it.
    std::shared_ptr<std::function<void(SecondStart)>> on_start;

    ~Watch()
    {
        // Reads still waiting end with "cancelled" and free themselves.
        g_cancellable_cancel(cancellable);
        // on_incoming gets a bare pointer to this Watch, so the service is stopped and its socket
        // closed while the Watch still exists.
        g_socket_service_stop(service);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
        g_object_unref(cancellable);
    }
};

namespace {

// One connection being read; it holds its own references and lives until its last callback.
struct Reading {
    // The service drops its reference to the connection after the "incoming" handler returns, so
    // reading on needs one of its own.
    Reading(GSocketConnection* c, GCancellable* cancel, std::shared_ptr<std::function<void(SecondStart)>> start)
        : connection(G_SOCKET_CONNECTION(g_object_ref(c))), cancellable(G_CANCELLABLE(g_object_ref(cancel))),
          on_start(std::move(start))
    {
    }
    Reading(Reading const&) = delete;
    Reading& operator=(Reading const&) = delete;
    ~Reading()
    {
        // Dropping the last reference closes the connection, so freeing a Reading is also how a
        // client is turned away.
        g_object_unref(connection);
        g_object_unref(cancellable);
    }

    GSocketConnection* connection;
    GCancellable* cancellable;
    std::shared_ptr<std::function<void(SecondStart)>> on_start;
    std::string line;
};

void read_more(std::unique_ptr<Reading> reading);

// Takes the Reading back and frees it whether or not the write succeeded; the start has been
// passed on regardless.
void on_answered(GObject* stream, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
    (void)g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
}

void on_piece(GObject* stream, GAsyncResult* result, gpointer data)
{
    // Owning the Reading again from the first line means every early return below frees it.
    std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
    GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, nullptr);
    // Null means the read failed or was cancelled; an end of stream comes as an empty piece
    // instead.
    if (piece == nullptr) return;
    gsize size = 0;
    auto const* bytes = static_cast<char const*>(g_bytes_get_data(piece, &size));
    if (size > 0) reading->line.append(bytes, size);
    g_bytes_unref(piece);
    if (size == 0) return; // closed before a whole line
    auto end = reading->line.find('\n');
    if (end == std::string::npos) {
        // Either the Reading moves on to the next read, or the line is over the limit and the
        // client is dropped unanswered.
        if (reading->line.size() <= max_hand_over) read_more(std::move(reading));
        return;
    }
    reading->line.resize(end);
    auto start = parse_hand_over(reading->line);
    if (!start) return;
    // A copy of its own, because release() below empties reading and on_answered may free the
    // Reading if the callback runs the main loop.
    auto on_start = reading->on_start;
    auto* output = g_io_stream_get_output_stream(G_IO_STREAM(reading->connection));
    auto* cancellable = reading->cancellable;
    g_output_stream_write_all_async(output, hand_over_taken.data(), hand_over_taken.size(), G_PRIORITY_DEFAULT, cancellable, on_answered, reading.release());
    (*on_start)(std::move(*start));
}

void read_more(std::unique_ptr<Reading> reading)
{
    auto* input = g_io_stream_get_input_stream(G_IO_STREAM(reading->connection));
    // Fetched before the call: arguments are evaluated in no fixed order, so release() could empty
    // reading first. The raw pointer then belongs to on_piece.
    auto* cancellable = reading->cancellable;
    g_input_stream_read_bytes_async(input, 4096, G_PRIORITY_DEFAULT, cancellable, on_piece, reading.release());
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto* watch = static_cast<SingleInstance::Watch*>(data);
    GCredentials* peer = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    // On failure g_credentials_get_unix_user gives -1, which matches no real user, so an unknown
    // peer is refused.
    bool ours = peer != nullptr && g_credentials_get_unix_user(peer, nullptr) == ::getuid();
    if (peer != nullptr) g_object_unref(peer);
    if (!ours) return TRUE; // closed unanswered when the service lets go of it
    read_more(std::make_unique<Reading>(connection, watch->cancellable, watch->on_start));
    return TRUE;
}

}

// For identifier "app" and user 1000 this gives /run/user/1000/app when XDG_RUNTIME_DIR is
// /run/user/1000, else /tmp/app-1000 with /tmp as the temporary folder. The user id keeps users
// apart in that shared place.
std::filesystem::path runtime_folder(std::string const& identifier)
{
    if (char const* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && dir[0] == '/')
        return std::filesystem::path(dir) / identifier;
    return std::filesystem::temp_directory_path() / (identifier + "-" + std::to_string(::getuid()));
}

std::expected<SingleInstance, std::string> SingleInstance::claim(std::filesystem::path const& folder,
    std::string const& identifier, SecondStart const& start)
{
    if (auto ok = own_private_folder(folder); !ok) return std::unexpected(ok.error());
    auto lock_path = folder / (identifier + ".lock");
    auto socket_path = folder / (identifier + ".sock");

    SingleInstance self;
    // O_CLOEXEC matters for the lock: a flock belongs to the open file description, so a program
    // started from here that inherited it would keep the lock after this process ends.
    self.m_lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (self.m_lock < 0) return std::unexpected(errno_text("open lock"));
    // Does not wait: EWOULDBLOCK means another process is the primary, and the start goes to it.
    // On each error return, self's destructor closes what was opened.
    if (::flock(self.m_lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return std::unexpected(errno_text("flock"));
        if (auto sent = hand_over(socket_path, start); !sent) return std::unexpected(sent.error());
        self.m_role = Role::HandedOver;
        return self;
    }

    // Holding the lock makes any socket left there stale (its owner has ended).
    ::unlink(socket_path.c_str());
    auto addr = socket_address(socket_path);
    if (!addr) return std::unexpected(addr.error());
    self.m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (self.m_listen < 0) return std::unexpected(errno_text("socket"));
    // bind refuses a path that already exists, which is why the old socket is unlinked first.
    if (::bind(self.m_listen, reinterpret_cast<sockaddr const*>(&*addr), sizeof *addr) != 0)
        return std::unexpected(errno_text("bind"));
    ::chmod(socket_path.c_str(), 0600);
    if (::listen(self.m_listen, 8) != 0) return std::unexpected(errno_text("listen"));
    self.m_role = Role::Primary;
    return self;
}

SingleInstance::SingleInstance() = default;

// The source is left with -1 in both descriptors, so its destructor closes nothing.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : m_role(other.m_role), m_lock(std::exchange(other.m_lock, -1)), m_listen(std::exchange(other.m_listen, -1)),
      m_watch(std::move(other.m_watch))
{
}

// What this object held goes to other and is released when other is destroyed.
SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept
{
    std::swap(m_role, other.m_role);
    std::swap(m_lock, other.m_lock);
    std::swap(m_listen, other.m_listen);
    std::swap(m_watch, other.m_watch);
    return *this;
}

SingleInstance::~SingleInstance()
{
    // The lock goes last: as soon as it is free, another start may unlink the socket and become
    // primary, so listening must be over by then.
    m_watch.reset();
    if (m_listen >= 0) ::close(m_listen);
    if (m_lock >= 0) ::close(m_lock);
}

void SingleInstance::watch(std::function<void(SecondStart)> on_second_start)
{
    // Does nothing unless this is a listening primary, or if a watch is already running.
    if (m_listen < 0 || m_watch) return;
    GSocket* socket = g_socket_new_from_fd(m_listen, nullptr);
    // On failure the descriptor is still ours, and the destructor closes it.
    if (socket == nullptr) return;
    m_listen = -1; // the GSocket owns the descriptor from here on
    auto watch = std::make_unique<Watch>();
    watch->service = g_socket_service_new();
    watch->cancellable = g_cancellable_new();
    watch->on_start = std::make_shared<std::function<void(SecondStart)>>(std::move(on_second_start));
    g_socket_listener_add_socket(G_SOCKET_LISTENER(watch->service), socket, nullptr, nullptr);
    // The listener keeps its own reference to the socket.
    g_object_unref(socket);
    // The pointer stays valid after the move into m_watch, since only ownership changes and the
    // Watch itself stays where it is.
    g_signal_connect(watch->service, "incoming", G_CALLBACK(on_incoming), watch.get());
    g_socket_service_start(watch->service);
    m_watch = std::move(watch);
}

}
