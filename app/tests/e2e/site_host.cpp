// The community's site on loopback for the program's end-to-end tests: an HTTPS server with a certificate
// of its own for the site's host name, serving one server file at "/server.json", read afresh for every
// request so that a test may change it.
//
//   e2e_site_host <host name> <server file> <certificate out>
//
// It prints "port <n>" once it listens, then "asked <path>" for every request. It ends when standard input
// closes.
#include "loopback.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

void say(std::string const& line)
{
    static std::mutex out;
    std::lock_guard guard(out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: e2e_site_host <host name> <server file> <certificate out>\n");
        return 2;
    }
    std::filesystem::path const served = argv[2];
    loopback::Certificate certificate({argv[1]});
    std::ofstream(argv[3]) << certificate.pem();
    loopback::Server site(certificate);
    site.routes().Get("/.*", [&served](httplib::Request const& request, httplib::Response& response) {
        say("asked " + request.path);
        if (request.path != "/server.json") {
            response.status = 404;
            return;
        }
        std::ifstream in(served, std::ios::binary);
        response.set_content(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "application/json");
    });
    site.start();
    say("port " + std::to_string(site.port()));
    for (std::string line; std::getline(std::cin, line);) { }
    site.stop();
    return 0;
}
