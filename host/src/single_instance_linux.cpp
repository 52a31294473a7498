#include "host/single_instance.hpp"

#include "mc/json.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace host {
namespace {

constexpr std::size_t max_message = 64 * 1024;

std::string errno_text(char const* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// The folder must be ours and closed to others, since whoever can write in it could stand in for the
// running program.
std::expected<void, std::string> own_private_folder(std::filesystem::path const& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text("mkdir"));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text("stat"));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::unexpected(folder.string() + " belongs to someone else");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(errno_text("chmod"));
    return {};
}

std::expected<sockaddr_un, std::string> socket_address(std::filesystem::path const& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    auto text = path.string();
    if (text.size() >= sizeof(addr.sun_path)) return std::unexpected(std::string("the socket path is too long"));
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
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
    while (line.size() <= max_message) {
        pollfd p {fd, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(n));
        if (auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return line;
        }
    }
    return std::nullopt;
}

std::expected<void, std::string> hand_over(std::filesystem::path const& socket_path, SecondStart const& start)
{
    auto addr = socket_address(socket_path);
    if (!addr) return std::unexpected(addr.error());
    nlohmann::json message = {{"args", start.args}, {"cwd", start.cwd}};
    auto text = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
    // The first start may hold the lock but not listen yet; give it a moment.
    std::string last_error;
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(errno_text("socket"));
        if (::connect(fd, reinterpret_cast<sockaddr const*>(&*addr), sizeof *addr) == 0) {
            bool sent = write_all(fd, text);
            auto answer = sent ? read_line(fd, 5000) : std::nullopt;
            ::close(fd);
            if (answer && *answer == "ok") return {};
            return std::unexpected(std::string("the running program did not take the start"));
        }
        last_error = errno_text("connect");
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::unexpected(last_error);
}

}

std::filesystem::path runtime_folder(std::string const& identifier)
{
    if (char const* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && dir[0] == '/')
        return std::filesystem::path(dir);
    return std::filesystem::temp_directory_path() / (identifier + "-" + std::to_string(::getuid()));
}

std::expected<SingleInstance, std::string> SingleInstance::claim(std::filesystem::path const& folder,
    std::string const& identifier, SecondStart const& start)
{
    if (auto ok = own_private_folder(folder); !ok) return std::unexpected(ok.error());
    auto lock_path = folder / (identifier + ".lock");
    auto socket_path = folder / (identifier + ".sock");

    SingleInstance self;
    self.m_lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (self.m_lock < 0) return std::unexpected(errno_text("open lock"));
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
    if (::bind(self.m_listen, reinterpret_cast<sockaddr const*>(&*addr), sizeof *addr) != 0)
        return std::unexpected(errno_text("bind"));
    ::chmod(socket_path.c_str(), 0600);
    if (::listen(self.m_listen, 8) != 0) return std::unexpected(errno_text("listen"));
    self.m_role = Role::Primary;
    return self;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : m_role(other.m_role), m_lock(std::exchange(other.m_lock, -1)), m_listen(std::exchange(other.m_listen, -1))
{
}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept
{
    std::swap(m_role, other.m_role);
    std::swap(m_lock, other.m_lock);
    std::swap(m_listen, other.m_listen);
    return *this;
}

SingleInstance::~SingleInstance()
{
    if (m_listen >= 0) ::close(m_listen);
    if (m_lock >= 0) ::close(m_lock);
}

std::optional<SecondStart> SingleInstance::accept_one()
{
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};

    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return std::nullopt;

    auto line = read_line(fd, 2000);
    if (!line) return std::nullopt;
    auto message = mc::parse_json(*line);
    if (!message || !message->is_object()) return std::nullopt;
    SecondStart start;
    if (auto args = message->find("args"); args != message->end() && args->is_array())
        for (auto const& arg : *args)
            if (arg.is_string()) start.args.push_back(arg.get<std::string>());
    if (auto cwd = message->find("cwd"); cwd != message->end() && cwd->is_string())
        start.cwd = cwd->get<std::string>();
    write_all(fd, "ok\n");
    return start;
}

}
