/*
 * Checks that the config and log folders come from the user's shell folders in the registry and
 * that identifiers are read as UTF-8. The first test points the registry at folders under a
 * temporary directory, sets the environment to other paths, then asks for both folders and creates
 * them. The registry is real state of the logged-on user, so each change lives in a guard object
 * whose destructor undoes it.
 */
#include "host/app_folders.hpp"

#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

namespace {

using testing_support::TempDir;

// Moves one of this user's shell folders for one test, as OneDrive does, and puts it back afterwards.
class MovedShellFolder {
public:
    MovedShellFolder(wchar_t const* value, std::filesystem::path const& to) : m_value(value)
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &m_key), ERROR_SUCCESS);
        wchar_t old[MAX_PATH * 2];
        DWORD size = sizeof old;
        DWORD type = 0;
        // The size goes in and comes out in bytes, so it is halved for two-byte characters. A
        // terminator stored with the value is counted and stays in the saved data.
        if (::RegQueryValueExW(m_key, value, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS)
            m_old = Old {type, std::wstring(old, size / sizeof(wchar_t))};
        auto text = to.wstring();
        // The registry wants the terminator counted: a path of 10 characters is written as 22
        // bytes.
        EXPECT_EQ(::RegSetValueExW(m_key, value, 0, REG_EXPAND_SZ, reinterpret_cast<BYTE const*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))), ERROR_SUCCESS);
    }
    ~MovedShellFolder()
    {
        // Written back with its old type and no extra terminator, since the data still holds
        // whatever was stored.
        if (m_old)
            ::RegSetValueExW(m_key, m_value, 0, m_old->type, reinterpret_cast<BYTE const*>(m_old->data.data()),
                static_cast<DWORD>(m_old->data.size() * sizeof(wchar_t)));
        else
            ::RegDeleteValueW(m_key, m_value);
        ::RegCloseKey(m_key);
    }

private:
    static constexpr wchar_t const* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    struct Old {
        DWORD type;
        std::wstring data;
    };
    wchar_t const* m_value;
    HKEY m_key = nullptr;
    std::optional<Old> m_old;
};

// A player named Zoë whose application data OneDrive moved; the logon's APPDATA copies still name the old
// place, which no longer exists.
TEST(AppFoldersWin32, TheShellsFoldersAreTakenOverStaleEnvironmentValues)
{
    // Declared first and so destroyed last, after both registry values are back.
    TempDir dir;
    auto roaming = dir.path() / L"Users" / L"Zoë" / L"OneDrive" / L"AppData" / L"Roaming";
    auto local = dir.path() / L"Users" / L"Zoë" / L"OneDrive" / L"AppData" / L"Local";
    std::filesystem::create_directories(roaming);
    std::filesystem::create_directories(local);
    MovedShellFolder moved_roaming(L"AppData", roaming);
    MovedShellFolder moved_local(L"Local AppData", local);
    testing_support::ScopedEnv env;
    env.set("APPDATA", "C:\\Users\\Zoe\\AppData\\Roaming");
    env.set("LOCALAPPDATA", "C:\\Users\\Zoe\\AppData\\Local");

    auto config = host::app_config_dir("org.example.app");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(*config, roaming / "org.example.app");
    auto logs = host::app_log_dir("org.example.app");
    ASSERT_TRUE(logs) << logs.error();
    EXPECT_EQ(*logs, local / "org.example.app" / "logs");
    // The folders are made where they are named.
    std::filesystem::create_directories(*config);
    std::filesystem::create_directories(*logs);
    EXPECT_TRUE(std::filesystem::is_directory(roaming / "org.example.app"));
    EXPECT_TRUE(std::filesystem::is_directory(local / "org.example.app" / "logs"));
}

TEST(AppFoldersWin32, TheIdentifierNamesTheFolderInUtf8)
{
    auto config = host::app_config_dir("org.example.Zoë");
    ASSERT_TRUE(config) << config.error();
    // In UTF-8 the ë is two bytes, here one wide character. Read in a single-byte code page the
    // name would have 16 characters, not 15.
    EXPECT_EQ(config->filename().wstring(), L"org.example.Zoë");
    EXPECT_TRUE(config->is_absolute());
}

}
