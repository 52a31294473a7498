/*
 * Finds, downloads and installs a newer release. make validates the settings and builds the key
 * and download agent that the later steps share. check asks the feed addresses in turn and yields
 * an offer, download turns the offer into a signed file in a private folder, and install verifies
 * that file again before it starts an installer or swaps the program. The DownloadedUpdate passed
 * between the last two owns the folder and deletes it when destroyed, so it must live until
 * install is done. Failures come back as text for the caller.
 */
#include "app/updater.hpp"

#include "app/log.hpp"
#include "app/update_install.hpp"
#include "os/files.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <array>

#ifdef _WIN32
#include "os/program.hpp"
#endif

namespace app {
namespace {

// The updater's own records, beside those of the update task.
auto updater_log()
{
    static auto logger = log("panel_app_lib::updater");
    return logger;
}

// The limit must be the one given to the failed fetch, as the text for an oversized answer quotes
// it.
std::string agent_failure(mc::DownloadError const& error, std::uint64_t limit)
{
    switch (error.kind) {
    case mc::DownloadError::Kind::NotAllowed: return error.text + " is not on the feed's host";
    case mc::DownloadError::Kind::Offline: return error.text;
    case mc::DownloadError::Kind::Status: return fmt::format("the server answered with status {}", error.status);
    case mc::DownloadError::Kind::TooBig: return fmt::format("the answer is larger than {} bytes", limit);
    }
    return error.text;
}

std::string random_name()
{
    // 12 random bytes become 24 hex digits, so a name is "download-" and 24 characters.
    std::array<unsigned char, 12> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    std::string name = "download-";
    for (auto b : bytes) name += fmt::format("{:02x}", b);
    return name;
}

// The private folder of one download: made inside the work folder, which only this user may enter, under
// a name no one can guess. What an earlier run left there (a quit or a crash mid-download) goes first.
std::expected<std::filesystem::path, std::string> fresh_download_folder(std::filesystem::path const& work)
{
    if (work.empty()) return std::unexpected(std::string("there is no folder to download into"));
    if (auto made = os::create_folders(work); !made)
        return std::unexpected("the download folder cannot be made: " + made.error().text);
    std::error_code ec;
    std::filesystem::permissions(work, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    // Removes everything in the work folder, including the folder of a DownloadedUpdate that is
    // still alive. So one work folder serves one download at a time and must hold nothing else
    // worth keeping.
    for (std::filesystem::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
    ec.clear();
    auto folder = work / random_name();
    // create_directory returns false without an error when the folder already exists, so both
    // results are tested and only a folder made by this call is used.
    if (!std::filesystem::create_directory(folder, ec) || ec)
        return std::unexpected("the download folder cannot be made: " + ec.message());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    return folder;
}

}

struct Updater::Parts {
    UpdaterSettings settings;
    MinisignKey key;
    mc::DownloadAgent agent;
};

DownloadedUpdate::DownloadedUpdate(std::filesystem::path folder, std::filesystem::path file)
    : m_folder(std::move(folder))
    , m_file(std::move(file))
{
}

// exchange leaves the other object's paths empty, which a plain move of a path does not promise.
// Its destructor then leaves the folder to the new owner.
DownloadedUpdate::DownloadedUpdate(DownloadedUpdate&& other) noexcept
    : m_folder(std::exchange(other.m_folder, {}))
    , m_file(std::exchange(other.m_file, {}))
{
}

DownloadedUpdate::~DownloadedUpdate()
{
    // An empty path marks an object that was moved from and owns nothing.
    if (m_folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

Updater::Updater(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{
}
// Defaulted here because the unique_ptr can delete Parts only where that type is complete.
Updater::Updater(Updater&&) noexcept = default;
Updater::~Updater() = default;

UpdaterSettings const& Updater::settings() const
{
    return m_parts->settings;
}

std::expected<Updater, std::string> Updater::make(UpdaterSettings settings)
{
    // Done before anything else, since reading the key, the random folder names and the signature
    // checks all use sodium.
    if (sodium_init() < 0) return std::unexpected(std::string("the signature library could not be set up"));
    auto key = read_minisign_key(settings.pubkey);
    if (!key) return std::unexpected(key.error());
    // Refused at the start, so the later comparison with a feed's release has a version that
    // parses on this side.
    if (!parse_release_version(without_leading_v(settings.build.current_version)))
        return std::unexpected("the app's version " + settings.build.current_version + " is not a version");
    if (settings.endpoints.empty()) return std::unexpected(std::string("there is no feed address"));
    if (settings.feed.scheme != "https") return std::unexpected(std::string("the feed's address is not https"));
    // The feed's host is the only one handed to the agent, for the feed and for the download
    // alike. The agent is built before the settings are moved into Parts below.
    auto agent = mc::new_download_agent(settings.user_agent, {settings.feed.host}, settings.testing);
    agent.limit_each_request(settings.request_limit);
    return Updater(std::make_unique<Parts>(Parts {std::move(settings), *key, std::move(agent)}));
}

// An empty optional means there is nothing to install, which is not an error. The addresses are
// tried in order until one gives a usable document.
std::expected<std::optional<UpdateOffer>, std::string> Updater::check()
{
    auto& parts = *m_parts;
    auto const& settings = parts.settings;
    // The latest failure worth reporting, returned only if no later address gives a document.
    std::optional<std::string> remembered;
    std::optional<FeedDocument> document;
    for (auto const& endpoint : settings.endpoints) {
        auto address = feed_request_address(endpoint, settings.build);
        // Made anew for each address, so part of a failed answer never mixes with the next one.
        std::string body;
        auto fetched = parts.agent.fetch(address, settings.feed_limit,
            [&](std::string_view piece) {
                body.append(piece);
                return true;
            },
            {"application/json", true});
        if (!fetched && fetched.error().kind == mc::DownloadError::Kind::Status) {
            // Logged but not remembered: if every address answers with a bad status, the caller
            // gets the general message about a valid release JSON below.
            updater_log()->error("update endpoint did not respond with a successful status code");
            continue;
        }
        if (!fetched) {
            remembered = "failed to check for updates: " + agent_failure(fetched.error(), settings.feed_limit);
            updater_log()->error("{}", *remembered);
            continue;
        }
        // The server's way of saying there is no update. It ends the search at once, even if an
        // earlier address failed.
        if (fetched->status == 204) return std::nullopt;
        auto feed = read_feed_document(body);
        // An answer that is not JSON ends the whole check, while JSON of the wrong shape only
        // moves on to the next address.
        if (!feed && feed.error().not_json) return std::unexpected(feed.error().text);
        if (!feed) {
            remembered = "failed to deserialize update response: " + feed.error().text;
            updater_log()->error("{}", *remembered);
            continue;
        }
        document = std::move(*feed);
        // A good document cancels the failures of the addresses before it.
        remembered.reset();
        break;
    }
    if (remembered) return std::unexpected(*remembered);
    if (!document) return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
    if (!is_newer_release(*document, settings.build.current_version)) return std::nullopt;
    auto entry = pick_platform(*document, settings.build);
    if (!entry) return std::unexpected(entry.error());
    // Braced values are evaluated from left to right, so the version is read before the document
    // is moved away in the last place.
    return UpdateOffer {document->version, settings.build.current_version, entry->url, entry->signature,
        std::move(*document)};
}

// Writes the file and feeds the signature check in the same pass, so nothing has to be read back
// here. The result is returned only if the signature holds and the signed version matches the
// offer.
std::expected<DownloadedUpdate, std::string> Updater::download(UpdateOffer const& offer)
{
    auto& parts = *m_parts;
    auto const& settings = parts.settings;
    // Read before the network or the disk is touched, so a malformed signature costs no download.
    auto signature = read_minisign_signature(offer.signature);
    if (!signature) return std::unexpected(signature.error());
    auto folder = fresh_download_folder(settings.work_folder);
    if (!folder) return std::unexpected(folder.error());
    // From here on this object owns the folder, so every early return below deletes it. The file
    // is declared later and therefore destroyed first.
    DownloadedUpdate update(*folder, *folder / "update");

    auto file = os::File::open(update.file(), os::File::Mode::CreateNew);
    if (!file) return std::unexpected("the update cannot be written: " + file.error().text);
    SignatureCheck check(parts.key, *signature);
    std::optional<os::Error> write_error;
    auto fetched = parts.agent.fetch(offer.download_url, settings.download_limit,
        [&](std::string_view piece) {
            if (auto written = file->write_all(piece); !written) {
                // Returning false stops the transfer. The cause is kept aside and tested before
                // the fetch result, so the caller hears about the disk and not about a broken
                // download.
                write_error = written.error();
                return false;
            }
            check.update(piece);
            return true;
        },
        {"application/octet-stream", true});
    if (write_error) return std::unexpected("the update cannot be written: " + write_error->text);
    if (!fetched && fetched.error().kind == mc::DownloadError::Kind::Status)
        return std::unexpected(fmt::format("Download request failed with status: {}", fetched.error().status));
    if (!fetched) return std::unexpected(agent_failure(fetched.error(), settings.download_limit));
    // Both are checked before the signature: a correct signature over the received bytes says
    // nothing about whether they reached the disk.
    if (auto flushed = file->flush(); !flushed) return std::unexpected("the update cannot be written: " + flushed.error().text);
    if (auto closed = file->close(); !closed) return std::unexpected("the update cannot be written: " + closed.error().text);
    if (auto checked = check.finish(); !checked) return std::unexpected(checked.error());
    if (auto version = check_signed_version(*signature, offer.version); !version) return std::unexpected(version.error());
    return update;
}

// Repeats the version and signature checks instead of relying on download, because the file has
// been lying on disk since then. end is called only after the installer has started or the program
// has been swapped.
std::expected<void, std::string> Updater::install(UpdateOffer const& offer, DownloadedUpdate const& update,
    EndProcess const& end, InstallProbe const& probe)
{
    auto& parts = *m_parts;
    auto signature = read_minisign_signature(offer.signature);
    if (!signature) return std::unexpected(signature.error());
    if (auto version = check_signed_version(*signature, offer.version); !version) return std::unexpected(version.error());
    // Filled with zeros, so a file shorter than 8 bytes leaves zeros behind its own bytes and the
    // kind test still gets a full view.
    std::array<char, 8> head {};
    {
        // Opened in a block of its own so that the handle is gone before the file is renamed,
        // which Windows may refuse while it is open.
        auto file = os::File::open(update.file(), os::File::Mode::Read);
        if (!file) return std::unexpected("the update cannot be read: " + file.error().text);
        auto n = file->read(head);
        if (!n) return std::unexpected("the update cannot be read: " + n.error().text);
    }
    auto kind = update_file_kind(std::string_view(head.data(), head.size()));
#ifdef _WIN32
    // The installer that runs is the file checked here, in the private folder nobody else may write to.
    std::filesystem::path installer;
    if (kind == UpdateFileKind::Exe || kind == UpdateFileKind::Msi || kind == UpdateFileKind::Zip) {
        // The ending follows the kind found in the bytes. An archive becomes "update.zip", so an
        // installer inside it named "update.exe" does not clash with it.
        installer = update.folder() / (kind == UpdateFileKind::Msi ? "update.msi" : kind == UpdateFileKind::Zip ? "update.zip" : "update.exe");
        if (auto moved = os::replace_file(update.file(), installer); !moved)
            return std::unexpected("the installer cannot be written: " + moved.error().text);
    } else {
        return std::unexpected(std::string(invalid_format_text));
    }
    // Must come before the archive is opened: the signature covers the archive as a whole, and so
    // the installer taken from it.
    if (auto checked = check_file_signature(installer, parts.key, *signature); !checked) return checked;
    if (kind == UpdateFileKind::Zip) {
        auto taken = take_installer_from_archive(installer, update.folder());
        if (!taken) return std::unexpected(taken.error());
        installer = *taken;
        std::array<char, 8> inner {};
        auto file = os::File::open(installer, os::File::Mode::Read);
        if (!file || !file->read(inner)) return std::unexpected(std::string("the installer cannot be read"));
        // The entry was picked by its name, so its bytes decide again. An archive within the
        // archive is refused, and the new kind selects how the installer is started.
        kind = update_file_kind(std::string_view(inner.data(), inner.size()));
        if (kind != UpdateFileKind::Exe && kind != UpdateFileKind::Msi) return std::unexpected(std::string(invalid_format_text));
    }
    // Written out now because end, called below, is there to finish the process.
    flush_log();
    auto started = kind == UpdateFileKind::Msi ? os::start_msi_package_quietly(installer)
                                               : os::start_installer_quietly(installer);
    if (!started) return std::unexpected(started.error());
    (void)probe;
    end();
    return {};
#else
    // Here a release is the program itself.
    if (kind != UpdateFileKind::Elf) return std::unexpected(std::string(invalid_format_text));
    auto swapped = swap_program(parts.settings.program, update.file(), parts.key, *signature, probe);
    if (!swapped) return swapped;
    end();
    return {};
#endif
}

}
