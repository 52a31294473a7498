#pragma once
// The updater: asks the feed, downloads an offered release into a private folder with its signature
// checked, and installs it. Its errors are texts that the update task puts behind its own.
#include "app/address.hpp"
#include "app/update_feed.hpp"
#include "app/update_minisign.hpp"
#include "mc/download.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr std::uint64_t feed_answer_limit = 1024 * 1024;
inline constexpr std::uint64_t update_download_limit = 512ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds update_request_limit {120'000};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey; // Base64 of a minisign public key file
    BuildFacts build;
    std::string user_agent;
    Address feed; // the agent reaches this host alone
    std::chrono::milliseconds request_limit = update_request_limit;
    std::uint64_t feed_limit = feed_answer_limit;
    std::uint64_t download_limit = update_download_limit;
    // Where the private download folders are made; whatever is in it is a leftover of an earlier run.
    std::filesystem::path work_folder;
    // The program an install replaces where the release is the program itself (Linux).
    std::filesystem::path program;
    mc::AgentTesting testing; // the test build's trust only
};

struct UpdateOffer {
    std::string version;         // the release's version
    std::string current_version; // the running one it would replace
    std::string download_url;
    std::string signature;
    FeedDocument feed;
};

// The downloaded file in a folder of its own; the folder goes when this is dropped.
class DownloadedUpdate {
public:
    DownloadedUpdate(std::filesystem::path folder, std::filesystem::path file);
    DownloadedUpdate(DownloadedUpdate&&) noexcept;
    DownloadedUpdate& operator=(DownloadedUpdate&&) = delete;
    ~DownloadedUpdate();
    std::filesystem::path const& folder() const { return m_folder; }
    std::filesystem::path const& file() const { return m_file; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
};

// Ends the process after an installer was started; in the program it never returns.
using EndProcess = std::function<void()>;

// What an install reaches, so that tests can stop it at each step.
enum class InstallStep { Cleared, Written, Flushed, Executable, Checked, Renamed, FolderFlushed };
using InstallProbe = std::function<void(InstallStep)>;

class Updater {
public:
    // Fails when the key, the running version or the feed cannot be read.
    static std::expected<Updater, std::string> make(UpdaterSettings settings);

    Updater(Updater&&) noexcept;
    ~Updater();

    // Nothing when no newer release is offered.
    std::expected<std::optional<UpdateOffer>, std::string> check();
    std::expected<DownloadedUpdate, std::string> download(UpdateOffer const& offer);
    // Checks the bytes again, puts them where they run and ends the process through `end`; returns only
    // when installing failed (or when `end` returns, which only tests do).
    std::expected<void, std::string> install(UpdateOffer const& offer, DownloadedUpdate const& update,
        EndProcess const& end, InstallProbe const& probe = {});

    UpdaterSettings const& settings() const;

private:
    struct Parts;
    explicit Updater(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
};

}
