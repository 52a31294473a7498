#pragma once
// A real HTTPS server on loopback standing in for the mod download service and Fabric's metadata service:
// it serves generated pack files at cdn.modrinth.com addresses and Fabric's version file for whatever
// versions are asked, to an agent that reaches both hosts here and trusts the server's certificate made
// for the test. One file at a time can be told to fail as a player's download fails.
#include "mc/download.hpp"
#include "mc/fabric.hpp"
#include "mc/pack.hpp"

#include "fabric_answer.hpp"
#include "loopback.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pack_server {

// Bytes that differ with `seed` and do not compress.
inline std::string generated_bytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char>(state);
    }
    return bytes;
}

// A mod jar whose Fabric metadata declares `id`; `filler` makes two jars of one id differ.
inline std::string mod_jar(std::string const& id, std::string const& filler = {})
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive)
        throw std::runtime_error("cannot make a jar");
    zip_source_keep(buffer);
    auto add = [&](char const* name, std::string const& content) {
        // libzip keeps no fragment for zero bytes and would never free a buffer handed over for one.
        zip_source_t* source = nullptr;
        if (content.empty()) {
            source = zip_source_buffer(archive, nullptr, 0, 0);
        } else {
            void* copy = std::malloc(content.size());
            std::copy(content.begin(), content.end(), static_cast<char*>(copy));
            source = zip_source_buffer(archive, copy, content.size(), 1);
        }
        zip_int64_t const index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
        // One fixed time for every entry: the same mod made twice must be the same bytes, also when the
        // two calls fall on either side of a two-second step of the ZIP's clock.
        if (index < 0 || zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1'700'000'000, 0) < 0)
            throw std::runtime_error("cannot add to a jar");
    };
    add("fabric.mod.json", R"({"schemaVersion":1,"id":")" + id + R"(","version":"1.0.0"})");
    add("filler.txt", filler);
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot close a jar");
    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        bytes.resize(stat.size);
        zip_source_read(buffer, bytes.data(), stat.size);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

// How an agent reaches this machine's server in place of both hosts, trusting the test's certificate.
inline mc::AgentTesting agent_testing(std::string pem, int port)
{
    // Limits far above a TLS handshake's time even under Wine on a loaded machine: no test here fails by time.
    mc::AgentTesting testing;
    testing.connect_limit = std::chrono::milliseconds(15'000);
    testing.total_limit = std::chrono::milliseconds(30'000);
    testing.trusted_ca_pem = std::move(pem);
    for (auto host : { mc::fabric_meta_host, mc::mod_file_host })
        testing.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port));
    return testing;
}

// An agent as the setup builds one.
inline mc::DownloadAgent setup_agent(mc::AgentTesting const& testing)
{
    mc::init_http_client();
    return mc::new_download_agent("vashmorrow/1.0.1",
        { std::string(mc::fabric_meta_host), std::string(mc::mod_file_host) }, testing);
}

// Fabric's answer for the versions asked for.
inline std::string fabric_answer_for(std::string const& game, std::string const& loader)
{
    auto answer = fabric_answer_fixture::fabric_answer();
    answer["id"] = "fabric-loader-" + loader + "-" + game;
    answer["inheritsFrom"] = game;
    answer["libraries"][1]["name"] = "net.fabricmc:fabric-loader:" + loader;
    return answer.dump();
}

// How the server answers for one file.
enum class Answer {
    File,        // the bytes, in pieces
    NotFound,    // status 404
    DropMidBody, // half the declared bytes, then the connection is closed
    OtherBytes,  // as many bytes as the index says, but not those
};

inline std::string address_of(std::string const& pack_path)
{
    return "https://" + std::string(mc::mod_file_host) + "/data/pack/" + pack_path;
}

class PackServer {
public:
    PackServer()
    {
        m_server.routes().Get("/data/pack/(.*)", [this](httplib::Request const& request, httplib::Response& response) {
            std::string const pack_path = request.matches[1];
            std::function<void(std::string const&)> hook;
            Entry entry;
            {
                std::lock_guard lock(m_mutex);
                hook = m_on_request;
                auto found = m_files.find(pack_path);
                if (found == m_files.end()) {
                    response.status = 404;
                    return;
                }
                entry = found->second;
            }
            if (hook)
                hook(pack_path);
            serve(entry, response);
        });
        m_server.routes().Get(R"(/v2/versions/loader/([^/]+)/([^/]+)/profile/json)",
            [](httplib::Request const& request, httplib::Response& response) {
                response.set_content(fabric_answer_for(request.matches[1], request.matches[2]), "application/json");
            });
        m_server.start();
    }

    // Serves `bytes` for the pack path and answers the index entry that lists them.
    mc::PackFile add(std::string const& pack_path, std::string bytes)
    {
        mc::PackFile file { pack_path, mc::file_sha512(bytes), address_of(pack_path), bytes.size() };
        std::lock_guard lock(m_mutex);
        m_files[pack_path] = Entry { std::make_shared<std::string const>(std::move(bytes)), Answer::File };
        return file;
    }

    void answer(std::string const& pack_path, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_files.at(pack_path).answer = answer;
    }

    // Called with the pack path of each request for a served file, before it is answered.
    void on_request(std::function<void(std::string const&)> hook)
    {
        std::lock_guard lock(m_mutex);
        m_on_request = std::move(hook);
    }

    // The pack paths asked for, in order.
    std::vector<std::string> requests()
    {
        std::vector<std::string> paths;
        constexpr std::string_view prefix = "/data/pack/";
        for (auto const& path : m_server.requests())
            if (path.starts_with(prefix))
                paths.push_back(path.substr(prefix.size()));
        return paths;
    }

    mc::AgentTesting testing() const { return agent_testing(m_certificate.pem(), m_server.port()); }
    // An agent as the setup builds one, whose listed hosts are reached here.
    mc::DownloadAgent agent() const { return setup_agent(testing()); }

private:
    struct Entry {
        std::shared_ptr<std::string const> bytes;
        Answer answer = Answer::File;
    };

    static void serve(Entry const& entry, httplib::Response& response)
    {
        auto bytes = entry.bytes;
        switch (entry.answer) {
        case Answer::NotFound:
            response.status = 404;
            return;
        case Answer::OtherBytes: {
            auto other = std::make_shared<std::string>(*bytes);
            (*other)[other->size() / 2] ^= 0x5A;
            bytes = std::move(other);
            break;
        }
        case Answer::File:
        case Answer::DropMidBody:
            break;
        }
        std::size_t const stop = entry.answer == Answer::DropMidBody ? bytes->size() / 2 : bytes->size();
        response.set_content_provider(bytes->size(), "application/java-archive",
            [bytes, stop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= stop)
                    return false; // closes the connection with the body unfinished
                return sink.write(bytes->data() + offset, std::min({ length, stop - offset, std::size_t(64 * 1024) }));
            });
    }

    loopback::Certificate m_certificate { { std::string(mc::mod_file_host), std::string(mc::fabric_meta_host) } };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_files;
    std::function<void(std::string const&)> m_on_request;
    // Last, so that it stops before what its handler uses goes away.
    loopback::Server m_server { m_certificate };
};

}
