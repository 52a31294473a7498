/*
 * Opens a web address or folder through the Windows shell. open_target first classifies the text
 * and refuses whatever is neither; open_with_default_app then passes the accepted text on, widened
 * to UTF-16, and turns a shell failure into readable text. The classification must come first,
 * since it also decides whether the folder class is forced.
 */
#include "host/opener.hpp"

#include "os/files.hpp"
#include "text/unicode.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>

namespace host {
namespace {

bool starts_with_scheme(std::string_view text, std::string_view scheme)
{
    return text.size() > scheme.size()
        && std::equal(scheme.begin(), scheme.end(), text.begin(),
            [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

// Blanks and control characters would let the shell or the browser read the text as more than one
// address.
bool is_plain_web_address(std::string_view text)
{
    std::string_view rest;
    if (starts_with_scheme(text, "https://"))
        rest = text.substr(8);
    else if (starts_with_scheme(text, "http://"))
        rest = text.substr(7);
    else
        return false;
    if (rest.empty() || rest.front() == '/') return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

std::wstring wide(std::string_view text)
{
    // Wide characters are 16 bits on Windows, so UTF-16 units are copied over one for one.
    auto u16 = text::utf8_to_utf16_lossy(text);
    return std::wstring(u16.begin(), u16.end());
}

std::string shell_error_text(INT_PTR code)
{
    switch (code) {
    case SE_ERR_NOASSOC: return "no application is associated with it";
    case SE_ERR_ACCESSDENIED: return "access is denied";
    case SE_ERR_OOM:
    case 0: return "the system is out of memory";
    case SE_ERR_FNF:
    case SE_ERR_PNF: return "it was not found";
    case SE_ERR_SHARE: return "a sharing violation occurred";
    default: return "the shell failed with code " + std::to_string(code);
    }
}

}

std::expected<OpenTarget, std::string> open_target(std::string const& url_or_folder)
{
    if (is_plain_web_address(url_or_folder)) return OpenTarget::WebAddress;
    // The shell reads the text only up to the first NUL, so with one inside, the folder checked
    // here could differ from the one opened.
    if (!url_or_folder.empty() && url_or_folder.find('\0') == std::string::npos) {
        auto path = os::path_from_utf8(url_or_folder);
        // A relative path would depend on the current folder.
        if (path.is_absolute()) {
            auto info = os::file_info(path);
            if (info && info->kind == os::FileKind::Directory) return OpenTarget::Folder;
        }
    }
    return std::unexpected(std::string(not_web_address_or_folder_text));
}

std::expected<void, std::string> open_with_default_app(std::string const& url_or_folder)
{
    auto target = open_target(url_or_folder);
    if (!target) return std::unexpected(target.error());
    auto file = wide(url_or_folder);
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    // The call finishes its work before returning, and failures come back as a code instead of a
    // shell dialog.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    // A folder is opened as a folder, whatever its name ends with.
    if (*target == OpenTarget::Folder) {
        info.fMask |= SEE_MASK_CLASSNAME;
        info.lpClass = L"Folder";
    }
    // On failure the shell leaves a small error code in hInstApp, which is not a real handle.
    if (!::ShellExecuteExW(&info)) return std::unexpected(shell_error_text(reinterpret_cast<INT_PTR>(info.hInstApp)));
    return {};
}

}
