/*
 * Keeps the local server.json in step with the one on the site. start_site_fetch works out the
 * address, builds a download agent for it and gives both to a detached thread, which fetches, then
 * waits, in turn. A fetched body has to pass the text, format and address checks before it
 * replaces the kept copy, and the panel is told only when the content has changed. A round that
 * fails is logged and leaves the next round to try again.
 */
#include "app/hosted.hpp"

#include "app/address.hpp"
#include "app/config.hpp"
#include "app/config_dir.hpp"
#include "app/log.hpp"
#include "app/threads.hpp"
#include "mc/files.hpp"
#include "mc/folders.hpp"
#include "mc/server_address.hpp"
#include "text/unicode.hpp"
#include "os/environment.hpp"
#include "os/timer.hpp"

#include <system_error>
#include <thread>

namespace app {
namespace {

constexpr char const* target = "panel_app_lib::hosted";

// Logs the reason and returns it as an error, so each check in take_site_server_file can leave
// with a single return.
std::unexpected<std::string> not_taken(std::string reason)
{
    log(target)->info("config: the site's server file was not taken: {}", reason);
    return std::unexpected(std::move(reason));
}

std::unexpected<std::string> not_kept(os::Error const& error) { return not_taken("it could not be kept: " + error.text); }

// The copy is written beside server.json and renamed over it, flushed first so that a power cut never
// leaves an empty server file behind the rename.
std::expected<void, os::Error> keep(os::Path const& config_dir, std::string_view body)
{
    if (auto made = os::create_folders(config_dir); !made) return std::unexpected(made.error());
    // In the same folder as server.json, so the rename stays within one file system. A step that
    // fails before the rename leaves server.json as it was, and a leftover new file is truncated
    // by the next attempt.
    auto const fresh = config_dir / "server.json.new";
    auto file = os::File::open(fresh, os::File::Mode::Truncate);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(body); !written) return std::unexpected(written.error());
    if (auto flushed = file->flush(); !flushed) return std::unexpected(flushed.error());
    // Closed before the rename so that a late write error still stops it, and because Windows can
    // refuse to rename a file that is open.
    if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
    return os::replace_file(fresh, config_dir / "server.json");
}

// The https origin of the carried first update feed address: scheme, host and a port other than 443.
std::optional<std::string> feed_origin(nlohmann::ordered_json const& config)
{
    // On a value that is not an object, find returns end(), so the type can be tested afterwards.
    // A missing or wrongly typed level at any depth means that there is no origin.
    auto plugins = config.find("plugins");
    if (!config.is_object() || plugins == config.end() || !plugins->is_object()) return std::nullopt;
    auto updater = plugins->find("updater");
    if (updater == plugins->end() || !updater->is_object()) return std::nullopt;
    auto endpoints = updater->find("endpoints");
    if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
        return std::nullopt;
    auto address = parse_address((*endpoints)[0].get<std::string>());
    if (!address || address->scheme != "https") return std::nullopt;
    std::string origin = "https://" + address->host;
    if (address->port != 443) origin += ":" + std::to_string(address->port);
    return origin;
}

}

std::expected<SiteFileOutcome, std::string> take_site_server_file(App& app, mc::HttpAgent& agent,
    std::string_view request_address, os::Path const& config_dir)
{
    auto body = mc::http_agent_call(agent, request_address, config_file_limit);
    if (!body) return not_taken(mc::download_error_debug(body.error()));
    if (!text::is_valid_utf8(*body)) return not_taken("it is not text");
    // Byte order marks are dropped for the reading only. The body is compared and stored as it
    // came, so a file with such a mark still equals its kept copy in the next round.
    auto file = read_server_file(text::without_byte_order_marks(*body));
    if (!file) return not_taken("it is not a server file");
    if (!file->address || !mc::parse_server_address(*file->address))
        return not_taken("it names no address that can be used");

    // A kept copy larger than any answer cannot equal this one, so no more than that is ever read.
    auto kept = mc::read_file_limited(config_dir / "server.json", config_file_limit);
    if (kept && *kept == *body) return SiteFileOutcome::Unchanged;

    if (auto stored = keep(config_dir, *body); !stored) return not_kept(stored.error());
    // Sent after the file is in place, so a panel that asks at once finds the new content. A
    // failed emit is ignored, since the file is kept either way.
    log(target)->info("config: the site's server file is new, the panel asks again");
    (void)app.host.emit("panel", std::string(config_changed_event), nullptr);
    return SiteFileOutcome::Kept;
}

bool wait_for_next_site_fetch()
{
    // The result is always true, so with this wait the fetching goes on until the process ends. A
    // different wait can end run_site_fetch by returning false.
    os::wait_span(site_fetch_period);
    return true;
}

void run_site_fetch(App& app, std::unique_ptr<mc::HttpAgent> agent, std::string request_address,
    os::Path config_dir, SiteWait const& wait)
{
    // The first fetch comes before the first wait, so a new file is picked up at start and not one
    // period later.
    do {
        (void)take_site_server_file(app, *agent, request_address, config_dir);
    } while (wait());
}

std::optional<SiteRequest> site_request(nlohmann::ordered_json const& app_config,
    std::optional<std::string> const& panel_site)
{
    // PANEL_SITE wins whenever it is set: if its address is refused below, the feed's origin is
    // not tried instead.
    std::string site;
    if (panel_site) {
        site = *panel_site;
        log(target)->info("config: the server file comes from {}, as PANEL_SITE says", site);
    } else if (auto origin = feed_origin(app_config)) {
        site = std::move(*origin);
    } else {
        log(target)->info("config: no site to ask for the server file");
        return std::nullopt;
    }
    while (!site.empty() && site.back() == '/') site.pop_back();
    std::string request_address = site + "/server.json";
    // The host tells the two kinds of request apart: set for https, empty for a local http
    // address. start_site_fetch chooses the agent by it. Any other address is refused.
    if (auto host = mc::https_host(request_address)) return SiteRequest {std::move(request_address), std::move(host)};
    if (mc::is_local_http_url(request_address)) return SiteRequest {std::move(request_address), std::nullopt};
    log(target)->warn("config: {} is not an address the app asks", request_address);
    return std::nullopt;
}

void start_site_fetch(App& app)
{
    auto request = site_request(app.context.config, os::environment_text("PANEL_SITE"));
    if (!request) return;
    std::string const user_agent = mc::to_folder_name(app.context.product_name) + "/" + app.context.app_version;
    auto const testing = app.agent_testing.value_or(mc::AgentTesting {});
    // For https the agent is given the request's own host as the only entry in its host list; a
    // local address gets the local agent.
    auto agent = std::make_unique<mc::DownloadAgent>(request->host
            ? mc::new_download_agent(user_agent, {*request->host}, testing)
            : mc::new_local_download_agent(user_agent, testing));
    auto config_dir = find_config_dir();
    if (!config_dir) {
        log(target)->warn("config: there is no config folder to keep the server file in");
        return;
    }
    try {
        // The thread is detached and keeps a reference to app, so app must live as long as the
        // process fetches. The agent, address and folder are moved in and belong to the thread.
        // The std::thread constructor throws std::system_error when no thread can be started; the
        // catch turns that into a log line, and the app goes on without fetching.
        std::thread([&app, agent = std::move(agent), address = std::move(request->request_address),
                        folder = std::move(*config_dir)]() mutable {
            name_this_thread("hosted");
            run_site_fetch(app, std::move(agent), std::move(address), std::move(folder));
        }).detach();
    } catch (std::system_error const& failure) {
        log(target)->error("config: could not start asking the site: {}", failure.code().message());
    }
}

}
