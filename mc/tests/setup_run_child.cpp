// A setup run in a process of its own, for the tests that kill it or starve it of disk space:
//   setup_run_child <job.json>
// The job names the folders, the pack, how to reach the test's server, and optionally the report at
// which the process kills itself and a limit on the size of any file it writes. It prints "ok" or the
// error's step and message.
#include "mc/setup_run.hpp"

#include "setup_rig.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>

#include <csignal>
#endif
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
#ifdef _WIN32
    // The test compares the output byte for byte: no line ends turned into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ifstream in(os::path_from_utf8(argv[1]));
    std::stringstream text;
    text << in.rdbuf();
    auto job = nlohmann::json::parse(text.str());

    if (auto limit = job.value("file_size_limit", 0ull); limit > 0) {
#ifdef _WIN32
        return 2; // Windows has no such limit
#else
        // A full disk: writes past the limit fail with an error instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r { limit, limit };
        setrlimit(RLIMIT_FSIZE, &r);
#endif
    }
    long const kill_at = job.value("kill_at_report", -1L);

    auto testing = pack_server::agent_testing(job["pem"], 0);
    testing.connect_to = job["connect_to"].get<std::vector<std::string>>();
    auto agent = pack_server::setup_agent(testing);
    std::vector<mc::CarriedFile> carried { { "Vashmorrow.zip", setup_rig::carried_pack() } };
    mc::FetchSource source { agent, carried };
    auto inputs = setup_rig::test_inputs(os::path_from_utf8(job["game"].get<std::string>()),
        os::path_from_utf8(job["own"].get<std::string>()),
        setup_rig::pack_from_text(job["pack"]));
    long reports = 0;
    auto result = mc::run_setup(inputs, source, [] { return false; }, [] { return false; },
        [&](mc::SetupProgress const&) {
            if (reports++ == kill_at) {
                // Ended at once, as a crash or a power cut would end it: nothing more is written.
#ifdef _WIN32
                TerminateProcess(GetCurrentProcess(), 9);
#else
                std::raise(SIGKILL);
#endif
            }
        });
    if (result)
        std::cout << "ok\n";
    else
        std::cout << mc::setup_step_name(result.error().step) << ": " << result.error().message << "\n";
    return 0;
}
