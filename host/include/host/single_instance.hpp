#pragma once
// One running program per user: the first start holds a lock file and listens on a Unix socket beside
// it; a later start hands its arguments to the first over that socket and ends. The first start takes a
// hand-over only from a peer of its own user, and reads it on the GLib main loop as it arrives, so a
// client that connects and stays silent never holds up the loop.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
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

    // Claims the lock in the folder (created 0700 when missing; refused when it is a link or another user
    // owns it).
    // A second start sends `start` to the first and answers HandedOver.
    static std::expected<SingleInstance, std::string> claim(std::filesystem::path const& folder,
        std::string const& identifier, SecondStart const& start);

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    SingleInstance(SingleInstance const&) = delete;
    ~SingleInstance();

    Role role() const { return m_role; }
    // The primary only: from now on every well-formed hand-over from a peer of this user reaches
    // on_second_start, on the thread-default GLib main context, whose loop must run for it. Others are
    // dropped unanswered.
    void watch(std::function<void(SecondStart)> on_second_start);

    struct Watch;

private:
    SingleInstance();
    Role m_role = Role::HandedOver;
    int m_lock = -1;
    int m_listen = -1;
    std::unique_ptr<Watch> m_watch;
};

// The program's own folder in $XDG_RUNTIME_DIR when that is an absolute path (the runtime folder itself
// is the session's and is left as it is), else a folder of this user's own in the temporary folder.
std::filesystem::path runtime_folder(std::string const& identifier);

}
