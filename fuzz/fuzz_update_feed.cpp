// fuzzes the app
// The update feed's document on any bytes: nothing may crash; a document that reads names a version that
// reads back the same, and its platform choice and version rule hold for both kinds of build.
#include "app/update_feed.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view body(reinterpret_cast<char const*>(data), size);
    (void)app::is_rfc3339(body);
    auto feed = app::read_feed_document(body);
    if (!feed) {
        require(!feed.error().text.empty());
        return 0;
    }
    require(app::version_text(feed->release) == feed->version);
    require(feed->platforms.has_value() != feed->flat.has_value());
    for (auto const& build : {app::BuildFacts {"1.0.1", "windows", "x86_64", "nsis"},
             app::BuildFacts {"1.0.1", "linux", "x86_64", "unknown"}}) {
        auto entry = app::pick_platform(*feed, build);
        if (feed->flat) require(entry.has_value());
        // A release is never newer than itself.
        require(!app::is_newer_release(*feed, feed->version));
        (void)app::feed_request_address(body, build);
    }
    return 0;
}
