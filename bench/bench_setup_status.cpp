// The setup status of an installation, read the way the setup window's poll reads it, for
// bench/setup_status.sh, which sets it against sha512sum of the same pack files. Prints the first call's
// milliseconds, the quickest later call's, and how many files the later calls read again.
//   bench_setup_status <config folder> <game folder> <installation folder> [calls]
// The folders reach the app through its environment variables, as in the program.
#include "app/app.hpp"
#include "app/setup_status.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The status reads no window; a host that has none is enough.
class NoHost final : public host::Host {
public:
    int run_loop(host::ReadyHook) override { return 0; }
    void exit(int) override { }
    void post(std::function<void()> fn) override { fn(); }
    bool is_main_thread() const override { return false; }
    void on_exit(std::function<void()>) override { }
    void set_asset_table(host::AssetTable const*) override { }
    void set_command_handler(host::CommandHandler) override { }
    std::expected<host::WindowId, std::string> create_window(host::WindowSpec const&) override
    {
        return std::unexpected(std::string("no windows here"));
    }
    std::optional<host::WindowId> find_window(std::string const&) override { return std::nullopt; }
    std::expected<void, std::string> window_op(host::WindowId, host::WindowOp) override { return {}; }
    std::optional<double> primary_monitor_logical_height() override { return std::nullopt; }
    std::expected<void, std::string> emit(std::string const&, std::string const&, host::Json const&) override { return {}; }
    std::expected<void, std::string> create_tray(host::TraySpec) override { return {}; }
};

}

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_setup_status <config folder> <game folder> <installation folder> [calls]\n");
        return 2;
    }
    ::setenv("PANEL_CONFIG_DIR", argv[1], 1);
    ::setenv("PANEL_GAME_DIR", argv[2], 1);
    ::setenv("PANEL_OWN_DIR", argv[3], 1);
    int const calls = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    NoHost host;
    app::AppContext context {{}, "Vashmorrow", "1.0.1", app::identifier, nullptr};
    app::UpdateState update;
    app::App app {host, context, std::make_shared<app::PanelState>(), update};
    double first_ms = 0, repeated_ms = 0;
    std::uint64_t first_read = 0;
    for (int i = 0; i < calls; ++i) {
        auto const began = std::chrono::steady_clock::now();
        auto view = app::read_setup_status(app);
        auto const took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        std::fprintf(stderr, "call %d: %.3f ms, %llu of %zu files missing, %llu files read so far\n", i + 1, took,
            static_cast<unsigned long long>(view.missingFiles), static_cast<std::size_t>(view.mods),
            static_cast<unsigned long long>(app.pack_hashes.files_read()));
        if (view.problem) {
            std::fprintf(stderr, "%s\n", view.problem->c_str());
            return 1;
        }
        if (view.missingFiles != 0) return 1;
        if (i == 0) {
            first_ms = took;
            first_read = app.pack_hashes.files_read();
        } else if (i == 1 || took < repeated_ms) {
            repeated_ms = took;
        }
    }
    // The first read, the quickest of the others, and the files the others read again.
    std::printf("%.3f %.3f %llu\n", first_ms, repeated_ms,
        static_cast<unsigned long long>(app.pack_hashes.files_read() - first_read));
    std::fflush(stdout);
    std::_Exit(0); // as the program ends: threads of the app are never joined
}
