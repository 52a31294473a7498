#pragma once
// One running program per user and session. A later start hands its arguments to the running one and
// ends; the running one takes a hand-over only from a peer of its own user, and reads each as it
// arrives, so a client that connects and stays silent never holds up another.
//
// Linux: the first start holds a lock file and listens on a Unix socket beside it, both in `folder`;
// hand-overs are read on the GLib main loop.
// Windows: the first start holds a mutex in the session's namespace and listens on a named pipe that only
// this user may open and no other machine may reach; both are named after the identifier and the user, and
// `folder` is not used. The later start connects at the identification level only, so the running program
// can tell who it is but never act as it; each side checks that the other runs as this user. Hand-overs
// are read on a thread of the instance's own.
#include "host/hand_over.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

class SingleInstance {
public:
    enum class Role { Primary, HandedOver };

    // Claims the program's place. Linux: the lock in the folder (created 0700 when missing; refused when
    // it is a link or another user owns it). Windows: refused when another program already holds the
    // pipe's name.
    // A second start sends `start` to the first and answers HandedOver.
    static std::expected<SingleInstance, std::string> claim(std::filesystem::path const& folder,
        std::string const& identifier, SecondStart const& start);

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    SingleInstance(SingleInstance const&) = delete;
    ~SingleInstance();

    Role role() const { return m_role; }
    // The primary only: from now on every well-formed hand-over from a peer of this user reaches
    // on_second_start, one at a time; others are dropped unanswered. Linux: on the thread-default GLib
    // main context, whose loop must run for it. Windows: on the instance's own thread, which the host
    // posts on to its main thread.
    void watch(std::function<void(SecondStart)> on_second_start);

    struct Watch;

private:
    SingleInstance();
    Role m_role = Role::HandedOver;
#ifdef _WIN32
    void* m_mutex = nullptr;
    void* m_pipe = nullptr; // the first listening instance, until the watch takes it
    std::wstring m_pipe_name;
#else
    int m_lock = -1;
    int m_listen = -1;
#endif
    std::unique_ptr<Watch> m_watch;
};

// The program's own folder in $XDG_RUNTIME_DIR when that is an absolute path (the runtime folder itself
// is the session's and is left as it is), else a folder of this user's own in the temporary folder. On
// Windows, a folder named after the identifier in this user's temporary folder.
std::filesystem::path runtime_folder(std::string const& identifier);

#ifdef _WIN32
// The name of the hand-over pipe: the identifier, this user's SID and the session's number.
std::wstring hand_over_pipe_name(std::string const& identifier);
#endif

}
