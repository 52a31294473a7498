/*
 * Launches the desktop's default handler through GIO, first turning an absolute path into a file
 * URI; other text goes on unchanged as a URI.
 */
#include "host/opener.hpp"

#include <gio/gio.h>

#include <memory>

namespace host {

// GIO hands the address to the desktop's handler directly; no shell ever sees the text.
std::expected<void, std::string> open_with_default_app(std::string const& url_or_folder)
{
    std::string uri = url_or_folder;
    if (!url_or_folder.empty() && url_or_folder.front() == '/') {
        GError* error = nullptr;
        char* file_uri = g_filename_to_uri(url_or_folder.c_str(), nullptr, &error);
        if (file_uri == nullptr) {
            std::string text = error ? error->message : "the folder's address cannot be made";
            g_clear_error(&error);
            return std::unexpected(text);
        }
        uri = file_uri;
        g_free(file_uri);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // The message is copied before g_clear_error frees the error that owns it.
        std::string text = error ? error->message : "no application opens it";
        g_clear_error(&error);
        return std::unexpected(text);
    }
    return {};
}

}
