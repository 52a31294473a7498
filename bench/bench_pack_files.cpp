// The pack's files brought into an installation folder from an HTTPS server on loopback, for
// bench/pack_files.sh, which sets a fresh run against curl plus sha512sum of the same files from the same
// server, and a repeat run against sha512sum alone.
//   bench_pack_files serve <folder> <certificate out>    serves the folder's files as the mod host would,
//                                                        writes the server's certificate, prints the port
//   bench_pack_files install <own> <index> <certificate> <port>
#include "mc/pack_files.hpp"

#include "loopback.hpp"
#include "served_files.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_whole(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int serve(std::filesystem::path const& folder, std::filesystem::path const& certificate_out)
{
    loopback::Certificate certificate({ std::string(mc::mod_file_host) });
    std::ofstream(certificate_out) << certificate.pem();
    auto const files = bench::load_files(folder, "/data/pack/");
    httplib::SSLServer server(certificate.cert(), certificate.key());
    bench::serve_files(server, files);
    int port = server.bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

int install(std::filesystem::path const& own, std::filesystem::path const& index_path,
    std::filesystem::path const& certificate, std::string const& port)
{
    auto index = mc::parse_pack_index(read_whole(index_path));
    if (!index) {
        std::fprintf(stderr, "%s\n", index.error().text().c_str());
        return 1;
    }
    mc::init_http_client();
    mc::AgentTesting testing;
    testing.trusted_ca_pem = read_whole(certificate);
    testing.connect_to = { std::string(mc::mod_file_host) + ":443:127.0.0.1:" + port };
    auto agent = mc::new_download_agent("bench/1", { std::string(mc::mod_file_host) }, testing);
    auto outcome = mc::install_pack_files(own, *index, {}, mc::FetchSource { agent, {} }, [] { return false; },
        [](std::size_t, std::size_t) {});
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().text().c_str());
        return 1;
    }
    std::printf("%zu files in place\n", outcome->files.size());
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 4)
        return serve(argv[2], argv[3]);
    if (mode == "install" && argc == 6)
        return install(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
        "usage: bench_pack_files serve <folder> <certificate out> | install <own> <index> <certificate> <port>\n");
    return 2;
}
