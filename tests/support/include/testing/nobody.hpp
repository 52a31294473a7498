#pragma once
// The user that the checks of file permissions and owners apply to again, which they do not for root:
// tests that need another user's folder, or a refusal from the system, run as root and use this one.
// POSIX only.
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace testing_support {

struct Nobody {
    uid_t uid;
    gid_t gid;
};

// The user "nobody" when this process runs as root and can hand things to it; nothing otherwise.
inline std::optional<Nobody> nobody()
{
    passwd const* entry = getpwnam("nobody");
    if (geteuid() != 0 || !entry)
        return std::nullopt;
    return Nobody { entry->pw_uid, entry->pw_gid };
}

// Turns the calling process into that user for good (in a child process).
inline bool become(Nobody const& user)
{
    return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0
        && setresuid(user.uid, user.uid, user.uid) == 0;
}

}
