// Serves the app's page under app://localhost/ from the asset table.
#include "gtk_host_impl.hpp"

#include <memory>

namespace host {
namespace {

constexpr char const* scheme = "app";

// Only the page's own origin: text from outside that ends up in the page can never run as script, and
// no script can reach another site, frame one in or change where relative addresses point.
constexpr char const* content_security_policy =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; frame-src 'none'; base-uri 'none'";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<GtkHost::Impl*>(data)->serve(request);
}

// The page's own inline style elements (the ground painted before its style sheet loads) are allowed by
// their hashes, so that nothing else inline ever is.
std::string policy_for(ServedAsset const& asset)
{
    std::string policy = content_security_policy;
    if (asset.mime != "text/html") return policy;
    std::string hashes;
    constexpr std::string_view open = "<style>", close = "</style>";
    std::string_view body = asset.body;
    for (auto at = body.find(open); at != std::string_view::npos; at = body.find(open, at)) {
        auto const start = at + open.size();
        auto const end = body.find(close, start);
        if (end == std::string_view::npos) break;
        auto text = body.substr(start, end - start);
        guint8 digest[32];
        gsize length = sizeof digest;
        GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
        g_checksum_update(checksum, reinterpret_cast<guchar const*>(text.data()), static_cast<gssize>(text.size()));
        g_checksum_get_digest(checksum, digest, &length);
        g_checksum_free(checksum);
        gchar* base64 = g_base64_encode(digest, length);
        hashes += std::string(" 'sha256-") + base64 + "'";
        g_free(base64);
        at = end + close.size();
    }
    if (!hashes.empty()) policy += "; style-src 'self'" + hashes;
    return policy;
}

void free_body(gpointer data)
{
    std::unique_ptr<std::string>(static_cast<std::string*>(data)).reset();
}

}

bool on_app_origin(char const* uri)
{
    return uri != nullptr && std::string_view(uri).starts_with(app_origin);
}

void GtkHost::Impl::serve_pages()
{
    webkit_web_context_register_uri_scheme(context, scheme, on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

void GtkHost::Impl::serve(WebKitURISchemeRequest* request)
{
    auto* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> asset;
    if (assets != nullptr && on_app_origin(uri)) asset = serve_asset(*assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not in the app's page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto const policy = policy_for(*asset);
    // The bytes belong to GLib from here on; it frees them with the last reference.
    auto body = std::make_unique<std::string>(std::move(asset->body));
    auto* data = body->data();
    auto size = body->size();
    GBytes* bytes = g_bytes_new_with_free_func(data, size, free_body, body.release());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    bool text = asset->mime.starts_with("text/") || asset->mime == "application/json";
    soup_message_headers_append(headers, "Content-Type", (asset->mime + (text ? "; charset=utf-8" : "")).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}
