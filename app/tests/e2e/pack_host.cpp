// The download hosts of the setup, on loopback, for the program's end-to-end tests: an HTTPS server with a
// certificate of its own that serves the sample pack's files at the addresses the carried pack index
// names, and Fabric's version file for whatever versions are asked.
//
//   e2e_pack_host <sample pack folder> <certificate out>
//
// It prints "port <n>" once it listens, then "asked <pack path>" for every pack file asked for. Lines on
// standard input change how it answers: "hold" keeps every file request waiting (printing "held <pack
// path>") until "release"; "hold <pack path>" keeps only that file waiting, also until "release";
// "missing <pack path>" answers 404 for that file, "serve <pack path>" serves it again. It ends when
// standard input closes.
#include "mc/pack.hpp"
#include "mc/pack_source.hpp"

#include "loopback.hpp"
#include "pack_server.hpp"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex lock;
std::condition_variable changed;
bool holding = false;
std::set<std::string> held;
std::set<std::string> missing;

void say(std::string const& line)
{
    static std::mutex out;
    std::lock_guard guard(out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string url_path(std::string const& url)
{
    auto after_scheme = url.find("://");
    auto slash = url.find('/', after_scheme == std::string::npos ? 0 : after_scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_pack_host <sample pack folder> <certificate out>\n");
        return 2;
    }
    auto index = mc::parse_pack_index(mc::carried_pack_index());
    if (!index) {
        std::fprintf(stderr, "%s\n", index.error().text().c_str());
        return 1;
    }
    struct Served {
        std::string pack_path;
        std::string bytes;
    };
    std::map<std::string, Served> by_address;
    for (auto const& file : index->files) {
        std::ifstream in(std::filesystem::path(argv[1]) / file.path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        by_address[url_path(file.url)] = {file.path, std::move(bytes)};
    }

    loopback::Certificate certificate({std::string(mc::mod_file_host), std::string(mc::fabric_meta_host)});
    std::ofstream(argv[2]) << certificate.pem();
    httplib::SSLServer server(certificate.cert(), certificate.key());
    server.Get(R"(/v2/versions/loader/([^/]+)/([^/]+)/profile/json)", [](httplib::Request const& request, httplib::Response& response) {
        response.set_content(pack_server::fabric_answer_for(request.matches[1], request.matches[2]), "application/json");
    });
    server.Get("/.*", [&by_address](httplib::Request const& request, httplib::Response& response) {
        auto found = by_address.find(request.path);
        if (found == by_address.end()) {
            response.status = 404;
            return;
        }
        auto const& served = found->second;
        say("asked " + served.pack_path);
        {
            std::unique_lock guard(lock);
            auto const& path = served.pack_path;
            if (holding || held.count(path)) say("held " + path);
            changed.wait(guard, [&path] { return !holding && !held.count(path); });
            if (missing.count(served.pack_path)) {
                response.status = 404;
                return;
            }
        }
        response.set_content(served.bytes, "application/java-archive");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::thread listening([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    say("port " + std::to_string(port));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::lock_guard guard(lock);
        if (line == "hold") holding = true;
        else if (line.starts_with("hold ")) held.insert(line.substr(5));
        else if (line == "release") {
            holding = false;
            held.clear();
        }
        else if (line.starts_with("missing ")) missing.insert(line.substr(8));
        else if (line.starts_with("serve ")) missing.erase(line.substr(6));
        changed.notify_all();
        say("ok " + line);
    }
    {
        std::lock_guard guard(lock);
        holding = false;
        held.clear();
    }
    changed.notify_all();
    server.stop();
    listening.join();
    return 0;
}
