// Whole setup runs of a pack fetched from an HTTPS server on loopback, for bench/setup_run.sh, which sets
// a fresh run against curl plus sha512sum of the same files from the same server, and a repeat run
// against sha512sum alone.
//   bench_setup_run serve <folder> <certificate out>    serves the folder's files as the mod host would,
//                                                       and Fabric's version file; writes the server's
//                                                       certificate, prints the port
//   bench_setup_run setup <game> <own> <index> <certificate> <port>
#include "mc/setup_run.hpp"

#include "loopback.hpp"
#include "pack_server.hpp"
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
    loopback::Certificate certificate({ std::string(mc::mod_file_host), std::string(mc::fabric_meta_host) });
    std::ofstream(certificate_out) << certificate.pem();
    auto files = bench::load_files(folder, "/data/pack/");
    files["/v2/versions/loader/1.21.1/0.16.5/profile/json"] = pack_server::fabric_answer_for("1.21.1", "0.16.5");
    httplib::SSLServer server(certificate.cert(), certificate.key());
    bench::serve_files(server, files);
    int port = server.bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

int setup(std::filesystem::path const& game, std::filesystem::path const& own, std::filesystem::path const& index_path,
    std::filesystem::path const& certificate, std::string const& port)
{
    auto index = mc::parse_pack_index(read_whole(index_path));
    if (!index) {
        std::fprintf(stderr, "%s\n", index.error().text().c_str());
        return 1;
    }
    auto agent = pack_server::setup_agent(pack_server::agent_testing(read_whole(certificate), std::stoi(port)));
    mc::SetupInputs inputs;
    inputs.folders = { game, own, true };
    inputs.pack = std::move(*index);
    inputs.profile_key = "bench";
    inputs.profile_name = "Bench";
    inputs.time = "2026-12-17T08:00:00.000Z";
    inputs.server = mc::ServerEntry { "Bench", "play.bench.example" };
    inputs.memory_gb = 4;
    inputs.frame_cap = 120;
    inputs.preset = mc::Preset::Recommended;
    auto state = mc::run_setup(inputs, mc::FetchSource { agent, {} }, [] { return false; }, [] { return false; },
        [](mc::SetupProgress const&) {});
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().message.c_str());
        return 1;
    }
    std::printf("%zu files in place\n", state->files.size());
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 4)
        return serve(argv[2], argv[3]);
    if (mode == "setup" && argc == 7)
        return setup(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::fprintf(stderr,
        "usage: bench_setup_run serve <folder> <certificate out> | setup <game> <own> <index> <certificate> "
        "<port>\n");
    return 2;
}
