// The download agent's throughput on loopback, for bench/download.sh, which sets it against curl on the
// same files from the same server in the same run.
//   bench_download serve <folder>              serves the folder's files on 127.0.0.1, prints the port
//   bench_download fetch <out folder> <url>... streams each address into a file of the out folder
#include "mc/download.hpp"
#include "os/files.hpp"

#include "served_files.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

int serve(std::filesystem::path const& folder)
{
    auto const files = bench::load_files(folder, "/");
    httplib::Server server;
    bench::serve_files(server, files);
    int port = server.bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

int fetch(std::filesystem::path const& out, int count, char** addresses)
{
    mc::init_http_client();
    auto agent = mc::new_local_download_agent("bench/1");
    std::uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        std::string address = addresses[i];
        auto file = os::File::open(out / address.substr(address.rfind('/') + 1), os::File::Mode::Truncate);
        if (!file) {
            std::fprintf(stderr, "%s\n", file.error().text.c_str());
            return 1;
        }
        auto length = agent.http_agent_call(address, std::uint64_t(1) << 30,
            [&](std::string_view piece) { return file->write_all(piece).has_value(); });
        if (!length || !file->close()) {
            std::fprintf(stderr, "%s: %s\n", address.c_str(),
                length ? "could not be written" : mc::download_error_debug(length.error()).c_str());
            return 1;
        }
        total += *length;
    }
    std::printf("%llu bytes\n", static_cast<unsigned long long>(total));
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3)
        return serve(argv[2]);
    if (mode == "fetch" && argc >= 4)
        return fetch(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr, "usage: bench_download serve <folder> | fetch <out folder> <url>...\n");
    return 2;
}
