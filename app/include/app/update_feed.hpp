#pragma once
// The update feed: the JSON document that names the newest release and where its signed file lies, the
// request address made from the configured endpoint, the choice of this platform's entry, and the rule
// that only a newer version is offered.
#include "app/update_version.hpp"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// What describes this build to the feed.
struct BuildFacts {
    std::string current_version;
    std::string target;      // "windows", "linux"
    std::string arch;        // "x86_64"
    std::string bundle_type; // "nsis", "msi"...; "unknown" when the kind of installer is not known
};

// This program's facts, with the version from its configuration.
BuildFacts this_build(std::string current_version);

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct FeedDocument {
    std::string version; // leading "v" characters removed
    ReleaseVersion release;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms; // the platform form
    std::optional<PlatformEntry> flat;                             // the flat form
};

struct FeedProblem {
    bool not_json = false; // the answer is no JSON at all, rather than JSON that is not a feed document
    std::string text;
};

std::expected<FeedDocument, FeedProblem> read_feed_document(std::string_view body);

// Whether a text is a date and time in RFC 3339 form.
bool is_rfc3339(std::string_view text);

// The endpoint with its placeholders filled in, the percent-encoded ones first.
std::string feed_request_address(std::string_view endpoint, BuildFacts const& build);

// The keys looked for in the platform form, in order.
std::vector<std::string> platform_keys(BuildFacts const& build);

// This platform's entry; fails naming the keys tried.
std::expected<PlatformEntry, std::string> pick_platform(FeedDocument const& feed, BuildFacts const& build);

// Whether the feed's release is newer than the running version; never when the running version cannot be
// read, so that nothing older can be offered.
bool is_newer_release(FeedDocument const& feed, std::string_view running);

}
