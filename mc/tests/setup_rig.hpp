#pragma once
// A world for setup runs: one https server on loopback standing in for both Fabric's metadata service
// and the mod host, serving a pack made in the test, and the game and installation folders beside it.
// Files can be made to fail on the way: a bad status, a connection dropped in the middle, other bytes.
#include "mc/download.hpp"
#include "mc/fabric.hpp"
#include "mc/pack.hpp"
#include "mc/setup_run.hpp"

#include "fabric_answer.hpp"
#include "loopback.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace setup_rig {

enum class Fault { None, NotFound, DropHalfway, OtherBytes };

// How the agent reaches the loopback server in place of both hosts, trusting the test's certificate.
inline mc::AgentTesting agent_testing(std::string pem, int port)
{
    mc::AgentTesting testing;
    testing.connect_limit = std::chrono::milliseconds(5000);
    testing.total_limit = std::chrono::milliseconds(20000);
    testing.trusted_ca_pem = std::move(pem);
    for (auto host : { mc::fabric_meta_host, mc::mod_file_host })
        testing.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port));
    return testing;
}

inline mc::DownloadAgent setup_agent(mc::AgentTesting const& testing)
{
    return mc::new_download_agent("setuptest/1.0", { std::string(mc::fabric_meta_host), std::string(mc::mod_file_host) },
        testing);
}

// Fabric's answer for whatever versions are asked for.
inline std::string fabric_answer_for(std::string const& game, std::string const& loader)
{
    auto answer = fabric_answer_fixture::fabric_answer();
    answer["id"] = "fabric-loader-" + loader + "-" + game;
    answer["inheritsFrom"] = game;
    answer["libraries"][1]["name"] = "net.fabricmc:fabric-loader:" + loader;
    return answer.dump();
}

class PackServer {
public:
    PackServer()
    {
        mc::init_http_client();
        server.routes().Get(R"(/v2/versions/loader/([^/]+)/([^/]+)/profile/json)",
            [](httplib::Request const& req, httplib::Response& res) {
                res.set_content(fabric_answer_for(req.matches[1].str(), req.matches[2].str()), "application/json");
            });
        server.routes().Get(R"(/data/(.+))", [this](httplib::Request const& req, httplib::Response& res) {
            serve(req.matches[1].str(), res);
        });
        server.start();
    }

    // Adds a file to serve and answers its pack entry.
    mc::PackFile add(std::string path, std::string bytes)
    {
        auto name = path.substr(path.rfind('/') + 1);
        mc::PackFile file { path, mc::file_sha512(bytes), "https://cdn.modrinth.com/data/" + name, bytes.size() };
        std::lock_guard lock(mutex);
        files[name] = std::move(bytes);
        return file;
    }

    void set_fault(std::string_view name, Fault fault)
    {
        std::lock_guard lock(mutex);
        faults[std::string(name)] = fault;
    }

    // Called with each pack file's name as its download is asked for.
    void on_download(std::function<void(std::string const&)> hook)
    {
        std::lock_guard lock(mutex);
        download_hook = std::move(hook);
    }

    int downloads() const { return download_count.load(); }

    mc::AgentTesting testing() const { return agent_testing(certificate.pem(), server.port()); }
    mc::DownloadAgent agent() const { return setup_agent(testing()); }

    loopback::Certificate certificate { { std::string(mc::fabric_meta_host), std::string(mc::mod_file_host) } };
    loopback::Server server { certificate };

private:
    void serve(std::string const& name, httplib::Response& res)
    {
        ++download_count;
        std::string bytes;
        Fault fault = Fault::None;
        std::function<void(std::string const&)> hook;
        {
            std::lock_guard lock(mutex);
            auto found = files.find(name);
            if (found == files.end()) {
                res.status = 404;
                return;
            }
            bytes = found->second;
            if (auto f = faults.find(name); f != faults.end())
                fault = f->second;
            hook = download_hook;
        }
        if (hook)
            hook(name);
        switch (fault) {
        case Fault::NotFound:
            res.status = 404;
            return;
        case Fault::OtherBytes:
            if (!bytes.empty())
                bytes[bytes.size() / 2] ^= 0x5a;
            break;
        case Fault::DropHalfway: {
            // The length promised, half of it sent, then the connection closed.
            auto half = std::make_shared<std::string>(bytes.substr(0, bytes.size() / 2));
            res.set_content_provider(bytes.size(), "application/octet-stream",
                [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= half->size())
                        return false;
                    sink.write(half->data() + offset, half->size() - offset);
                    return true;
                });
            return;
        }
        case Fault::None:
            break;
        }
        res.set_content(std::move(bytes), "application/octet-stream");
    }

    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<std::string, Fault> faults;
    std::function<void(std::string const&)> download_hook;
    std::atomic<int> download_count { 0 };
};

// Bytes that differ from file to file: a counter run through a simple mixer.
inline std::string made_bytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}


// The pack resource that the program carries, as the tests carry it.
inline std::string const& carried_pack()
{
    static std::string const bytes = made_bytes(3000, 99);
    return bytes;
}

inline mc::PackFile carried_entry()
{
    return { "resourcepacks/Vashmorrow.zip", mc::file_sha512(carried_pack()), "bundled:Vashmorrow.zip",
        carried_pack().size() };
}

// A first run's inputs with owner's settings that touch every kind of settings file.
inline mc::SetupInputs test_inputs(std::filesystem::path const& game, std::filesystem::path const& own,
    mc::PackIndex pack)
{
    mc::SetupInputs in;
    in.folders = { game, own, true };
    in.pack = std::move(pack);
    in.profile_key = "vashmorrow";
    in.profile_name = "Vashmorrow";
    in.time = "2026-12-17T08:00:00.000Z";
    in.owner.keys.game = { { "key.jump", "key.keyboard.z" }, { "key.attack", "key.mouse.left" } };
    in.owner.keys.mods = { { "zoomify.key.zoom", "key.keyboard.c" } };
    in.owner.resource_packs = { "vanilla" };
    in.owner.shader = "shadowQuality=0.5\r\n";
    in.owner.files = { { "config/zoomify.json", "{\"zoom\":3}" } };
    in.server = mc::ServerEntry { "Vashmorrow", "play.vashmorrow.example" };
    in.memory_gb = 4;
    in.frame_cap = 120;
    in.take_keys = true;
    in.preset = mc::Preset::Recommended;
    return in;
}

// The pack as a plain JSON text, to hand it to a child process.
inline std::string pack_text(mc::PackIndex const& pack)
{
    nlohmann::json files = nlohmann::json::array();
    for (auto const& f : pack.files)
        files.push_back({ { "path", f.path }, { "sha512", f.sha512 }, { "url", f.url }, { "size", f.size } });
    return nlohmann::json { { "name", pack.name }, { "version", pack.version_id }, { "game", pack.game_version },
        { "loader", pack.loader_version }, { "files", files } }
        .dump();
}

inline mc::PackIndex pack_from_text(std::string const& text)
{
    auto j = nlohmann::json::parse(text);
    mc::PackIndex pack { j["name"], j["version"], j["game"], j["loader"], {} };
    for (auto const& f : j["files"])
        pack.files.push_back({ f["path"], f["sha512"], f["url"], f["size"] });
    return pack;
}

}
