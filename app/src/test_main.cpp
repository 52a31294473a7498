// The program as the end-to-end tests drive it: WebKitWebDriver may control its windows when started
// with "--automation", and SIGUSR1 chooses the tray's "Quit" as a click would. Never shipped.
#include "app/lib.hpp"

#include <algorithm>
#include <string_view>

int main(int argc, char** argv)
{
    app::RunOptions options;
    options.args.assign(argv, argv + argc);
    options.automation = std::find(argv + 1, argv + argc, std::string_view("--automation")) != argv + argc;
    options.tray_item_on_sigusr1 = "quit";
    app::run(std::move(options));
}
