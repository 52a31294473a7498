/*
 * Lets a test run the whole update task in one process and then inspect what it did. A test sets
 * up routes and settings, calls run(), and reads the results from the program file, the recorded
 * events, log, sleeps and requests. The server's handler answers from a table of paths, which it
 * shares with the test under one mutex. The task ends when the sleeper has counted enough pauses
 * between cycles and requests a stop, so a rig is good for one run.
 */
#pragma once
// The update task on a recording host with a real updater: the feed and the release served over HTTPS
// from loopback for the feed's own host name, signed at run time by Debian's minisign, a stand-in for the
// running program in a folder of the test, and a sleeper that records instead of sleeping.
#include "app/update.hpp"

#include "captured_log.hpp"
#include "fake_host.hpp"
#include "loopback.hpp"
#include "minisign_tool.hpp"
#include "testing/child_program.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::string const feed_host = "vashmorrow.example";
inline std::string const feed_url = "https://vashmorrow.example/updates/latest.json";

// What the server answers for one path. Tests fill it by position, so the order of the fields
// matters. A declared length takes precedence over chunked, and both over a plain body.
struct Served {
    int status = 200;
    std::string body;
    std::uint64_t declared = 0; // a length to announce without sending that much
    bool chunked = false;
    bool hang = false; // answers only when the server stops
};

// Change settings and routes before run(): the updater is made from settings inside the task. The
// certificate is declared before the server because the server is built from it.
class UpdateRig {
public:
    UpdateRig()
        : certificate({feed_host})
        , server(certificate)
    {
        // One handler takes every GET and runs on the server's side, apart from the test's own
        // thread.
        server.routes().Get(R"(/.*)", [this](httplib::Request const& request, httplib::Response& response) {
            Served served;
            {
                // The lock covers only the note of the request and the copy of the entry. It is
                // released before anything is sent, so a hanging answer cannot block serve() or
                // another request.
                std::lock_guard lock(mutex);
                // Recorded before the lookup, so requests that end in 404 are listed too.
                accepts.push_back(request.path + " " + request.get_header_value("Accept"));
                auto it = files.find(request.path);
                if (it == files.end()) {
                    response.status = 404;
                    return;
                }
                served = it->second;
            }
            response.status = served.status;
            if (served.hang) server.wait_for_release();
            if (served.declared) {
                response.set_content_provider(served.declared, "application/octet-stream",
                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                        // The same 64 KiB of filler is written on each call, so a huge answer
                        // needs no buffer of its size.
                        std::string piece(65536, 'x');
                        return sink.write(piece.data(), piece.size());
                    });
            } else if (served.chunked) {
                // The provider is called after this handler has returned and `served` is gone, so
                // the body has to be owned by the lambda itself.
                auto body = std::make_shared<std::string>(served.body);
                response.set_chunked_content_provider("application/octet-stream",
                    [body](std::size_t offset, httplib::DataSink& sink) {
                        if (offset >= body->size()) {
                            // Without done() a chunked answer would have no end, since no length
                            // was announced.
                            sink.done();
                            return true;
                        }
                        return sink.write(body->data() + offset, std::min<std::size_t>(65536, body->size() - offset));
                    });
            } else if (served.status != 204) {
                response.set_content(served.body, "application/octet-stream");
            }
        });
        server.start();

        std::filesystem::create_directories(dir / "bin");
        program = dir / "bin" / "vashmorrow";
        old_program = read_bytes(child_program_path());
        write_bytes(program, old_program);
        // This gives 0711, deliberately different from the 0755 expected after an install.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec
                | std::filesystem::perms::others_exec);
        // A newer release is a program that runs too: the same one with bytes of its own at the end.
        new_program = old_program + "\nrelease 1.0.2\n";
        // This file is what gets signed, while publish() takes its bytes separately. A test can
        // therefore serve something other than what was signed.
        write_bytes(dir / "release-1.0.2", new_program);

        settings.endpoints = {feed_url};
        settings.pubkey = tool.pubkey();
        // System and architecture together give "linux-x86_64", the platform key that publish()
        // writes into the feed.
        settings.build = {"1.0.1", "linux", "x86_64", "unknown"};
        settings.user_agent = "vashmorrow/1.0.1";
        settings.feed = *app::parse_address(feed_url);
        settings.work_folder = dir / "state" / "update";
        settings.program = program;
        settings.testing.trusted_ca_pem = certificate.pem();
        // The connection goes to the loopback server while the URL keeps the feed's name, so the
        // certificate is still checked against that name.
        settings.testing.connect_to = {server.connect_to(feed_host)};
    }

    // Serves the feed naming `version` with one platform entry, and the file behind it.
    void publish(std::string const& version, std::string const& signature, std::string const& bytes,
        std::string const& url = "https://vashmorrow.example/dl/vashmorrow-1.0.2")
    {
        // The values are pasted into the JSON unescaped, so they must not contain quotes or
        // backslashes.
        serve("/updates/latest.json",
            {200, R"({"version":")" + version + R"(","pub_date":"2026-12-17T09:00:00Z","platforms":{"linux-x86_64":{"url":")" + url
                    + R"(","signature":")" + signature + R"("}}})"});
        // The path is fixed whatever version or URL is announced. A 1.0.3 announcement still leads
        // to this file by default.
        serve("/dl/vashmorrow-1.0.2", {200, bytes});
    }

    void serve(std::string const& path, Served served)
    {
        std::lock_guard lock(mutex);
        // A later call for the same path replaces the earlier answer.
        files[path] = std::move(served);
    }

    // The signature of the 1.0.2 release with a trusted comment as minisign's own, plus the version.
    std::string release_signature(std::string const& version_field = "version:1.0.2", bool legacy = false)
    {
        return tool.sign(dir / "release-1.0.2", "timestamp:1765962000\tfile:vashmorrow-1.0.2\t" + version_field, legacy);
    }

    app::UpdateWorld world()
    {
        // The callbacks hold `this`, so the world must not outlive the rig. The two countdowns
        // answer true as many times as they were set to: game_tests = 3 gives true three times,
        // then false.
        return app::UpdateWorld {
            .host = host,
            .state = state,
            .running_version = "1.0.1",
            .setup_busy = busy,
            .game_running = [this] { return game_tests-- > 0; },
            .setup_window_open = [this] { return window_tests-- > 0; },
            .sleep = [this](std::chrono::milliseconds period) {
                sleeps.push_back(std::chrono::duration_cast<std::chrono::seconds>(period).count());
                if (on_sleep) on_sleep(period);
                // Only the pause between cycles counts, not the short waits before an install.
                // With cycles at 1, the first such pause requests the stop.
                if (period == app::update_cycle_sleep && --cycles <= 0) stop.request_stop();
            },
            .config_dir = [this]() -> std::optional<std::filesystem::path> { return config_dir; },
            .make_updater = [this] { return app::Updater::make(settings); },
            .end_process = [this] { ++ended; },
        };
    }

    void run(int cycle_count = 1)
    {
        cycles = cycle_count;
        // A test that needs to replace a callback takes world() itself and calls update_task
        // directly.
        auto w = world();
        app::update_task(w, stop.get_token());
    }

    std::vector<std::string> phases()
    {
        std::vector<std::string> out;
        for (auto const& e : host.events) out.push_back(e.payload.get<std::string>());
        return out;
    }

    std::vector<std::string> update_records() { return records(log.out.str()); }

    // Nothing of a download or an install is left behind.
    std::vector<std::string> leftovers()
    {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code a folder that was never created counts as empty instead of throwing.
        for (auto const& folder : {settings.work_folder, program.parent_path()})
            for (auto const& entry : std::filesystem::directory_iterator(folder, ec))
                if (entry.path() != program) out.push_back(entry.path().string());
        return out;
    }

    TempDir dir;
    loopback::Certificate certificate;
    loopback::Server server;
    MinisignTool tool;
    // Guards files and accepts, which the server's handler and the test both use.
    std::mutex mutex;
    std::map<std::string, Served> files;
    std::vector<std::string> accepts;
    std::filesystem::path program;
    std::string old_program, new_program;
    app::UpdaterSettings settings;

    FakeHost host;
    app::UpdateState state;
    std::atomic<bool> busy = false;
    int game_tests = 0, window_tests = 0, ended = 0, cycles = 1;
    // Called after the sleep is recorded and before the stop is decided, so a test can change the
    // world between two looks of the task.
    std::function<void(std::chrono::milliseconds)> on_sleep;
    std::vector<long> sleeps;
    // The constructor does not create this folder, so leaving the note has to create both levels.
    // An empty optional stands for having no config folder.
    std::optional<std::filesystem::path> config_dir = dir / "config" / "nested";
    std::stop_source stop;
    CapturedLog log;
};

}
