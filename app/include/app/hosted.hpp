#pragma once
// The server file from the community's site: which site to ask, the thread "hosted" that asks it at once
// and then every 30 minutes, and the one attempt that keeps the answer as server.json in the config
// folder when it is usable and new. The thread is the only writer of server.json.
#include "app/app.hpp"
#include "mc/download.hpp"
#include "os/files.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app {

inline constexpr std::string_view config_changed_event = "config://changed";
inline constexpr std::chrono::milliseconds site_fetch_period {1'800'000};

enum class SiteFileOutcome {
    Unchanged, // the answer is the kept copy byte for byte: nothing written, logged or sent
    Kept,      // written as server.json, logged, and the panel told
};

// One attempt: ask the site, check the answer, and keep it when it differs from server.json. A failure
// is logged with its reason and leaves server.json as it was; the reason is also the error.
std::expected<SiteFileOutcome, std::string> take_site_server_file(App& app, mc::HttpAgent& agent,
    std::string_view request_address, os::Path const& config_dir);

// What the thread does between two attempts. The program's waits 30 minutes and goes on for ever; a
// test's may answer false to end the thread.
using SiteWait = std::function<bool()>;
bool wait_for_next_site_fetch();

// The body of the thread "hosted": an attempt, then the wait, for as long as the wait goes on.
void run_site_fetch(App& app, std::unique_ptr<mc::HttpAgent> agent, std::string request_address,
    os::Path config_dir, SiteWait const& wait = wait_for_next_site_fetch);

// The address to ask and the kind of agent that may ask it.
struct SiteRequest {
    std::string request_address;
    std::optional<std::string> host; // the one host of an https address; none: this machine over plain http
};

// The site: PANEL_SITE as it stands when it is set (and valid Unicode), else the https origin of the
// carried first update feed address. Nothing, with the reason logged, when there is no site or the agent
// rules refuse its address.
std::optional<SiteRequest> site_request(nlohmann::ordered_json const& app_config,
    std::optional<std::string> const& panel_site);

// A step of the start-up hook: starts the thread "hosted" when there is a site to ask and a config folder
// to keep its file in. Whatever is missing is logged; it never fails the hook.
void start_site_fetch(App& app);

}
