// One install of a release over a program, in a process of its own, so that tests can kill it at any
// moment or limit the size of the files it may write:
//   update_install_child <program> <release> <pubkey> <signature> [kill-at-step N | file-size-limit BYTES]
// Ends with 0 when the release took the program's place, 3 with the reason on standard error otherwise.
#include "app/update_install.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 5) return 2;
    app::InstallProbe probe;
    int kill_at = -1;
    if (argc >= 7 && std::string(argv[5]) == "kill-at-step") kill_at = std::atoi(argv[6]);
    if (argc >= 7 && std::string(argv[5]) == "file-size-limit") {
        // The write then fails as on a full disk, instead of ending the process with SIGXFSZ.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {static_cast<rlim_t>(std::atoll(argv[6])), static_cast<rlim_t>(std::atoll(argv[6]))};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (kill_at >= 0)
        probe = [kill_at](app::InstallStep step) {
            if (static_cast<int>(step) == kill_at) std::raise(SIGKILL);
        };
    auto key = app::read_minisign_key(argv[3]);
    auto signature = app::read_minisign_signature(argv[4]);
    if (!key || !signature) return 2;
    auto swapped = app::swap_program(argv[1], argv[2], *key, *signature, probe);
    if (!swapped) {
        std::fprintf(stderr, "%s\n", swapped.error().c_str());
        return 3;
    }
    return 0;
}
