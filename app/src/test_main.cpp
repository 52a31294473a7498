// The program as the end-to-end tests drive it: WebKitWebDriver may control its windows when started
// with "--automation", and SIGUSR1 chooses the tray's "Quit" as a click would. Never shipped.
//
// Only this program lets its download agents trust a test's certificate and reach the download hosts on
// this machine's loopback address, and takes a key and waits of a test's own for the update:
//   PANEL_TEST_TRUST_PEM       a file of PEM certificates trusted in place of the system's
//   PANEL_TEST_CONNECT_TO      "host:port:connect-host:connect-port" entries, separated by blanks, each
//                              leading to 127.0.0.1 or [::1]
//   PANEL_TEST_UPDATE_PUBKEY   the updater key (Base64 of a minisign public key file)
//   PANEL_TEST_UPDATE_WAIT_MS  the period of the wait for the game and the setup
#include "app/lib.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

std::string variable(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

// "host:port:connect-host:connect-port" with the connect host on loopback; a test never sends the
// program's traffic anywhere else.
bool is_loopback_entry(std::string const& entry)
{
    auto first = entry.find(':');
    auto second = first == std::string::npos ? first : entry.find(':', first + 1);
    auto last = entry.rfind(':');
    if (second == std::string::npos || last <= second) return false;
    std::string_view connect_host(entry.data() + second + 1, last - second - 1);
    return connect_host == "127.0.0.1" || connect_host == "[::1]";
}

[[noreturn]] void refuse(std::string const& text)
{
    std::fprintf(stderr, "panel-test: %s\n", text.c_str());
    std::exit(2);
}

std::optional<mc::AgentTesting> agent_testing_from_environment()
{
    char const* pem_file = std::getenv("PANEL_TEST_TRUST_PEM");
    char const* connect_to = std::getenv("PANEL_TEST_CONNECT_TO");
    if (!pem_file && !connect_to) return std::nullopt;
    mc::AgentTesting testing;
    if (pem_file) {
        std::ifstream in(pem_file, std::ios::binary);
        if (!in) refuse(std::string("cannot read ") + pem_file);
        testing.trusted_ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (connect_to) {
        std::istringstream entries(connect_to);
        for (std::string entry; entries >> entry;) {
            if (!is_loopback_entry(entry)) refuse("PANEL_TEST_CONNECT_TO may only lead to loopback: " + entry);
            testing.connect_to.push_back(entry);
        }
    }
    return testing;
}

std::optional<app::UpdateTesting> update_testing(std::optional<mc::AgentTesting> const& agent)
{
    auto key = variable("PANEL_TEST_UPDATE_PUBKEY");
    if (key.empty()) return std::nullopt;
    app::UpdateTesting testing;
    testing.pubkey = key;
    if (agent) testing.agent = *agent;
    if (auto wait = variable("PANEL_TEST_UPDATE_WAIT_MS"); !wait.empty())
        testing.wait_period = std::chrono::milliseconds(std::atol(wait.c_str()));
    return testing;
}

}

int main(int argc, char** argv)
{
    // The web engine's garbage collector stops the threads it scans with SIGUSR1 unless told another
    // signal. Shared with the tray's "Quit" below, the collector waits for ever on a thread that took the
    // signal as a click on "Quit": the program hangs, or quits by itself.
    setenv("JSC_SIGNAL_FOR_GC", std::to_string(SIGUSR2).c_str(), 1);
    app::RunOptions options;
    options.args.assign(argv, argv + argc);
    options.automation = std::find(argv + 1, argv + argc, std::string_view("--automation")) != argv + argc;
    options.tray_item_on_sigusr1 = "quit";
    options.agent_testing = agent_testing_from_environment();
    options.update_testing = update_testing(options.agent_testing);
    app::run(std::move(options));
}
