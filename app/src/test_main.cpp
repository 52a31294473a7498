// The program as the end-to-end tests drive it: WebKitWebDriver may control its windows when started
// with "--automation", and SIGUSR1 chooses the tray's "Quit" as a click would. Never shipped.
//
// Only this program takes a key, trust and waits of a test's own for the update:
//   PANEL_TEST_UPDATE_PUBKEY   the updater key (Base64 of a minisign public key file)
//   PANEL_TEST_TRUST_PEM       a file of PEM certificates trusted in place of the system's
//   PANEL_TEST_CONNECT_TO      "host:port:connect-host:connect-port" entries, separated by blanks
//   PANEL_TEST_UPDATE_WAIT_MS  the period of the wait for the game and the setup
#include "app/lib.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace {

std::string variable(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

std::optional<app::UpdateTesting> update_testing()
{
    auto key = variable("PANEL_TEST_UPDATE_PUBKEY");
    if (key.empty()) return std::nullopt;
    app::UpdateTesting testing;
    testing.pubkey = key;
    if (auto pem = variable("PANEL_TEST_TRUST_PEM"); !pem.empty()) {
        std::ifstream in(pem, std::ios::binary);
        testing.agent.trusted_ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::istringstream entries(variable("PANEL_TEST_CONNECT_TO"));
    for (std::string entry; entries >> entry;) testing.agent.connect_to.push_back(entry);
    if (auto wait = variable("PANEL_TEST_UPDATE_WAIT_MS"); !wait.empty())
        testing.wait_period = std::chrono::milliseconds(std::atol(wait.c_str()));
    return testing;
}

}

int main(int argc, char** argv)
{
    app::RunOptions options;
    options.args.assign(argv, argv + argc);
    options.automation = std::find(argv + 1, argv + argc, std::string_view("--automation")) != argv + argc;
    options.tray_item_on_sigusr1 = "quit";
    options.update_testing = update_testing();
    app::run(std::move(options));
}
