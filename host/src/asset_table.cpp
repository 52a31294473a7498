/*
 * Turns a request path into the bytes of a file compiled into the program. serve_asset runs the
 * two steps in turn: resolve_asset cleans the path and looks it up, then decompress_asset unpacks
 * the match. Nothing is cached, so each call decompresses afresh, and the entry pointers handed
 * out point into the table's own storage.
 */
#include "host/asset_table.hpp"

#include <brotli/decode.h>

#include <string>
#include <vector>

namespace host {
namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An escape that is cut short or not hexadecimal stays as written, so "%4" and "%zz" pass through.
// Decoding happens once: "%252e" gives "%2e", not ".".
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Joins the path's parts with "/" and a "/" in front; empty parts and "." go, ".." takes one back.
std::string normalise(std::string_view path)
{
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    std::string key;
    for (auto part : parts) {
        key += '/';
        key += part;
    }
    return key.empty() ? std::string("/") : key;
}

AssetEntry const* find(AssetTable const& table, std::string_view key)
{
    for (auto const& entry : table.entries)
        if (entry.key == key) return &entry;
    return nullptr;
}

}

AssetEntry const* resolve_asset(AssetTable const& table, std::string_view request_path)
{
    auto path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    std::string_view rest = decoded;
    if (rest.starts_with('/')) rest.remove_prefix(1);
    // Normalising comes after decoding, so "%2e%2e" counts as ".." too. Going up from the root
    // does nothing: "a/../../b" becomes "/b".
    std::string key = normalise(rest.empty() ? std::string_view("index.html") : rest);

    // For "/docs/?x=1" the key is "/docs", tried as "/docs", "/docs.html" and "/docs/index.html".
    for (auto const& candidate : {key, key + ".html", key + "/index.html"})
        if (auto const* entry = find(table, candidate)) return entry;
    // Null comes back only when the table lacks its entry page as well.
    return find(table, table.entry_page);
}

std::optional<std::string> decompress_asset(AssetEntry const& entry)
{
    std::string out(entry.size, '\0');
    // Holds the room in out before the call and the bytes written after it. A longer stream fails
    // for want of room; a shorter one is caught by the size comparison.
    std::size_t out_size = out.size();
    auto result = BrotliDecoderDecompress(entry.stored.size(),
        reinterpret_cast<std::uint8_t const*>(entry.stored.data()), &out_size,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.size) return std::nullopt;
    return out;
}

std::optional<ServedAsset> serve_asset(AssetTable const& table, std::string_view request_path)
{
    auto const* entry = resolve_asset(table, request_path);
    if (entry == nullptr) return std::nullopt;
    auto body = decompress_asset(*entry);
    if (!body) return std::nullopt;
    return ServedAsset{std::string(entry->key), std::string(entry->mime), std::move(*body)};
}

}
