#pragma once
// Files served from memory by the benchmarks' loopback servers, so that the server's disk reads weigh on
// neither of the clients set against each other.
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace bench {

// Every file under the folder, by `prefix` followed by its "/"-separated path in the folder.
inline std::map<std::string, std::string> load_files(std::filesystem::path const& folder, std::string const& prefix)
{
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[prefix + std::filesystem::relative(entry.path(), folder).generic_string()]
            = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Answers a GET of a loaded path with its bytes, in pieces of at most 1 MiB; anything else is 404.
inline void serve_files(httplib::Server& server, std::map<std::string, std::string> const& files)
{
    server.Get("/.*", [&files](httplib::Request const& request, httplib::Response& response) {
        auto it = files.find(request.path);
        if (it == files.end()) {
            response.status = 404;
            return;
        }
        std::string const& body = it->second;
        response.set_content_provider(body.size(), "application/octet-stream",
            [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
            });
    });
}

}
