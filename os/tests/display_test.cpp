#include "os/display.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>
#endif

namespace {

#ifdef _WIN32
// Under Wine inside Xvfb the display reports its mode like any Windows display does.
TEST(DisplayFrequency, TheCurrentModeHasARate)
{
    auto hz = os::display_frequency_hz();
    ASSERT_TRUE(hz.has_value());
    EXPECT_LT(*hz, 1000u);
}

// The looked-up calls answer for the primary monitor's DPI, which Wine keeps at 96: the size Windows
// gives there, the same as the plain metric.
TEST(SmallIconSize, ThePrimaryMonitorsSizeAt96Dpi)
{
    ASSERT_EQ(GetDpiForSystem(), 96u);
    EXPECT_EQ(os::small_icon_size(), GetSystemMetricsForDpi(SM_CXSMICON, 96));
    EXPECT_EQ(os::small_icon_size(), 16);
}
// The user's accessibility value, as Windows keeps it: the test writes its own and puts back what was there.
class TextScaleValue : public ::testing::Test {
protected:
    static constexpr wchar_t const* key_path = L"Software\\Microsoft\\Accessibility";
    static constexpr wchar_t const* value_name = L"TextScaleFactor";

    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr),
            ERROR_SUCCESS);
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(m_key, value_name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            m_saved_type = type;
            m_saved.resize(size);
            RegQueryValueExW(m_key, value_name, nullptr, &type, m_saved.data(), &size);
        }
    }
    void TearDown() override
    {
        if (m_saved_type)
            RegSetValueExW(m_key, value_name, 0, *m_saved_type, m_saved.data(), static_cast<DWORD>(m_saved.size()));
        else
            RegDeleteValueW(m_key, value_name);
        RegCloseKey(m_key);
    }
    void write_number(DWORD value)
    {
        ASSERT_EQ(RegSetValueExW(m_key, value_name, 0, REG_DWORD, reinterpret_cast<BYTE const*>(&value), sizeof value),
            ERROR_SUCCESS);
    }
    void write_text(wchar_t const* text)
    {
        auto bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetValueExW(m_key, value_name, 0, REG_SZ, reinterpret_cast<BYTE const*>(text), bytes), ERROR_SUCCESS);
    }

    HKEY m_key = nullptr;
    std::optional<DWORD> m_saved_type;
    std::vector<BYTE> m_saved;
};

TEST_F(TextScaleValue, ANumberIsReadAndAnythingElseIsNothing)
{
    write_number(125);
    EXPECT_EQ(os::text_scale_factor(), 125u);
    write_number(300); // out of range is the caller's to judge
    EXPECT_EQ(os::text_scale_factor(), 300u);
    write_text(L"125");
    EXPECT_EQ(os::text_scale_factor(), std::nullopt);
    ASSERT_EQ(RegDeleteValueW(m_key, value_name), ERROR_SUCCESS);
    EXPECT_EQ(os::text_scale_factor(), std::nullopt);
}
#else
TEST(DisplayFrequency, NothingReportsARateHere)
{
    EXPECT_EQ(os::display_frequency_hz(), std::nullopt);
}
#endif

}
