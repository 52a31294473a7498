#include "host/app_folders.hpp"

#include "os/files.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>

namespace host {
namespace {

// The shell's own answer, which follows a folder the user (or OneDrive) moved; the APPDATA variables
// are copies made at logon that may name where the folder used to be.
std::expected<std::filesystem::path, std::string> known_folder(KNOWNFOLDERID const& id, char const* what)
{
    PWSTR raw = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    if (FAILED(result) || raw == nullptr) {
        ::CoTaskMemFree(raw);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
        return std::unexpected(std::string("the ") + what + " folder is not known (" + code + ")");
    }
    std::filesystem::path path(raw);
    ::CoTaskMemFree(raw);
    return path;
}

}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string const& identifier)
{
    auto base = known_folder(FOLDERID_RoamingAppData, "roaming application data");
    if (!base) return base;
    return *base / os::path_from_utf8(identifier);
}

std::expected<std::filesystem::path, std::string> app_log_dir(std::string const& identifier)
{
    auto base = known_folder(FOLDERID_LocalAppData, "local application data");
    if (!base) return base;
    return *base / os::path_from_utf8(identifier) / "logs";
}

}
