#pragma once
// The page's files compiled into the program, each compressed with Brotli and decompressed when served.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

struct AssetEntry {
    std::string_view key;    // the page's absolute path, such as "/index.html"
    std::string_view mime;   // the bare content type
    std::string_view stored; // Brotli bytes
    std::size_t size;        // bytes once decompressed
};

struct AssetTable {
    std::span<AssetEntry const> entries;
    std::string_view entry_page = "/index.html";
};

struct ServedAsset {
    std::string key;
    std::string mime;
    std::string body;
};

// The table entry a request path resolves to: the path without query and fragment, one trailing and one
// leading "/" removed, percent escapes decoded, "" meaning "index.html"; then the exact key, the key with
// ".html", the key with "/index.html", and at last the entry page. Keys match byte for byte.
AssetEntry const* resolve_asset(AssetTable const& table, std::string_view request_path);

// The entry's bytes decompressed, or nothing when they are not the Brotli stream of its size.
std::optional<std::string> decompress_asset(AssetEntry const& entry);

std::optional<ServedAsset> serve_asset(AssetTable const& table, std::string_view request_path);

}
