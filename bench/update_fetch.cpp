// The updater's fetch and check of a release on loopback, for bench/update.sh, which sets it against
// curl plus `minisign -Vm` of the same file from the same server in the same run.
//   bench_update serve <release> <signature text file> <certificate out>
//       serves the feed and the release over HTTPS for vashmorrow.example, prints the port
//   bench_update fetch <port> <certificate> <pubkey text file> <work folder>
//       asks the feed, downloads the release into a private folder and checks its signature
#include "app/updater.hpp"

#include "loopback.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string const host = "vashmorrow.example";

std::string read_text(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int serve(char const* release, char const* signature_file, char const* certificate_out)
{
    loopback::Certificate certificate({host});
    std::ofstream(certificate_out, std::ios::binary) << certificate.pem();
    std::string feed = R"({"version":"1.0.2","platforms":{"linux-x86_64":{"url":"https://)" + host
        + R"(/dl/release","signature":")" + read_text(signature_file) + R"("}}})";
    std::string path = release;
    httplib::SSLServer server(certificate.cert(), certificate.key());
    server.Get("/updates/latest.json", [&](httplib::Request const&, httplib::Response& response) {
        response.set_content(feed, "application/json");
    });
    // The release is streamed from disk, as a web server would send it.
    server.Get("/dl/release", [&](httplib::Request const&, httplib::Response& response) {
        auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
        file->seekg(0, std::ios::end);
        auto size = static_cast<std::size_t>(file->tellg());
        response.set_content_provider(size, "application/octet-stream",
            [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string buffer(std::min<std::size_t>(length, 256 * 1024), '\0');
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                return sink.write(buffer.data(), static_cast<std::size_t>(file->gcount()));
            });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

int fetch(char const* port, char const* certificate, char const* pubkey_file, char const* work)
{
    mc::init_http_client();
    app::UpdaterSettings settings;
    settings.endpoints = {"https://" + host + "/updates/latest.json"};
    settings.pubkey = read_text(pubkey_file);
    settings.build = {"1.0.1", "linux", "x86_64", "unknown"};
    settings.user_agent = "bench/1";
    settings.feed = *app::parse_address(settings.endpoints[0]);
    settings.work_folder = work;
    settings.testing.trusted_ca_pem = read_text(certificate);
    settings.testing.connect_to = {host + ":443:127.0.0.1:" + port};
    auto updater = app::Updater::make(settings);
    if (!updater) {
        std::fprintf(stderr, "%s\n", updater.error().c_str());
        return 1;
    }
    auto offer = updater->check();
    if (!offer || !*offer) {
        std::fprintf(stderr, "no offer: %s\n", offer ? "nothing newer" : offer.error().c_str());
        return 1;
    }
    auto update = updater->download(**offer);
    if (!update) {
        std::fprintf(stderr, "%s\n", update.error().c_str());
        return 1;
    }
    std::printf("%s checked\n", (*offer)->version.c_str());
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 5) return serve(argv[2], argv[3], argv[4]);
    if (mode == "fetch" && argc == 6) return fetch(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "usage: bench_update serve <release> <signature> <cert out> | fetch <port> <cert> <pubkey> <work>\n");
    return 2;
}
