#pragma once
// One running program per user: the first start holds a lock file and listens on a Unix socket beside
// it; a later start hands its arguments to the first over that socket and ends. The first start takes a
// hand-over only from a peer of its own user.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    enum class Role { Primary, HandedOver };

    // Claims the lock in the folder (created 0700 when missing, refused when another user owns it).
    // A second start sends `start` to the first and answers HandedOver.
    static std::expected<SingleInstance, std::string> claim(std::filesystem::path const& folder,
        std::string const& identifier, SecondStart const& start);

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    SingleInstance(SingleInstance const&) = delete;
    ~SingleInstance();

    Role role() const { return m_role; }
    // The listening socket of the primary, for the event loop to watch.
    int listen_fd() const { return m_listen; }
    // Takes one waiting hand-over; nothing when the peer is another user or sent no well-formed message.
    std::optional<SecondStart> accept_one();

private:
    SingleInstance() = default;
    Role m_role = Role::HandedOver;
    int m_lock = -1;
    int m_listen = -1;
};

// $XDG_RUNTIME_DIR when it is an absolute path, else a folder of this user's own in the temporary folder.
std::filesystem::path runtime_folder(std::string const& identifier);

}
