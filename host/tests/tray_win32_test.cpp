/*
 * Checks the tray against the live system: icons are read back through GDI, labels and states
 * through the menu calls, and the notification area by asking the shell, so the tests that create
 * a tray need a running Explorer. A tray's window gets its messages on the thread that created it,
 * so a test sends to it directly, runs a message loop, or gives the tray a thread with a loop of
 * its own.
 */
#include "host/win32_tray.hpp"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <future>
#include <optional>
#include <thread>

namespace {

// Red grows along a row, green down the rows, and blue mixes both, so swapped channels or axes
// show up; the left half is opaque, the right half transparent. Pixel x 3, y 5 is 48, 80, 6, 255.
// At side 32 the products wrap at 256.
std::vector<std::uint8_t> picture(int side)
{
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 16), std::uint8_t(y * 16), std::uint8_t(x ^ y), std::uint8_t(x < side / 2 ? 255 : 0)});
    return rgba;
}

// The icon's colour pixels as the system keeps them, read back as rows top down in BGRA.
std::vector<std::uint8_t> icon_pixels(HICON icon, int side)
{
    ICONINFO info {};
    if (!::GetIconInfo(icon, &info)) return {};
    BITMAPINFO header {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = side;
    header.bmiHeader.biHeight = -side;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(side) * side * 4);
    HDC screen = ::GetDC(nullptr);
    int rows = ::GetDIBits(screen, info.hbmColor, 0, side, bgra.data(), &header, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    if (rows != side) return {};
    return bgra;
}

TEST(TrayWin32, TheIconHasThePicturesPixels)
{
    for (int side : {16, 32}) {
        auto rgba = picture(side);
        HICON icon = host::make_tray_icon(rgba, side);
        ASSERT_NE(icon, nullptr) << side;
        auto bgra = icon_pixels(icon, side);
        ::DestroyIcon(icon);
        ASSERT_EQ(bgra.size(), rgba.size()) << side;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            // Red and blue trade places between the two layouts. The colours of the transparent
            // half must survive too, which shows that alpha is not multiplied in.
            ASSERT_EQ(bgra[i], rgba[i + 2]) << side << " pixel " << i / 4;
            ASSERT_EQ(bgra[i + 1], rgba[i + 1]) << side << " pixel " << i / 4;
            ASSERT_EQ(bgra[i + 2], rgba[i]) << side << " pixel " << i / 4;
            ASSERT_EQ(bgra[i + 3], rgba[i + 3]) << side << " pixel " << i / 4;
        }
    }
    // The picture has 1024 bytes, but a side of 15 needs 900. An empty picture does match side 0
    // by size, so the side itself must be refused.
    EXPECT_EQ(host::make_tray_icon(picture(16), 15), nullptr);
    EXPECT_EQ(host::make_tray_icon({}, 0), nullptr);
}

TEST(TrayWin32, TheMenuHasTheItemsInOrderWithTheirTextsAndStates)
{
    HMENU menu = host::make_tray_menu({{"setup", "Game setup"}, {"both", "Mods & packs", false}, {"quit", "Zoë's quit"}});
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(::GetMenuItemCount(menu), 3);
    wchar_t text[64];
    std::vector<std::wstring> texts;
    for (UINT id = 1; id <= 3; ++id) {
        int n = ::GetMenuStringW(menu, id, text, 64, MF_BYCOMMAND);
        texts.emplace_back(text, static_cast<std::size_t>(std::max(n, 0)));
    }
    EXPECT_EQ(texts, (std::vector<std::wstring> {L"Game setup", L"Mods && packs", L"Zoë's quit"}));
    EXPECT_EQ(::GetMenuState(menu, 1, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(::GetMenuState(menu, 2, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(::GetMenuState(menu, 3, MF_BYCOMMAND) & MF_GRAYED, 0u);
    ::DestroyMenu(menu);
}

// on_menu keeps the pointer, so the vector must outlive the tray; the tests declare it before the
// tray.
host::TraySpec spec(std::vector<std::string>* chosen)
{
    host::TraySpec tray;
    tray.id = "panel";
    tray.tooltip = "Panel for Zoë";
    tray.side = 16;
    tray.rgba = picture(16);
    tray.items = {{"setup", "Game setup"}, {"mods", "Mods"}, {"quit", "Quit"}};
    tray.on_menu = [chosen](std::string const& id) { chosen->push_back(id); };
    return tray;
}

// NIM_MODIFY succeeds only for an icon the shell holds under this window and id, which makes it a
// probe. The id must equal icon_id in the tray's code; the tooltip is the one already set, so
// probing changes nothing visible.
bool icon_known_to_the_shell(HWND window)
{
    NOTIFYICONDATAW data {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"Panel for Zoë");
    return ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

// Explorer that starts again has no icons: it tells every top-level window (this one among them), and the
// icon is added anew.
TEST(TrayWin32, TheIconIsAddedAgainWhenExplorerStartsAgain)
{
    std::vector<std::string> chosen;
    auto tray = host::Win32Tray::create(spec(&chosen));
    ASSERT_TRUE(tray) << tray.error();
    ASSERT_TRUE((*tray)->shown());
    ASSERT_TRUE(icon_known_to_the_shell((*tray)->window()));

    NOTIFYICONDATAW gone {};
    gone.cbSize = sizeof gone;
    gone.hWnd = (*tray)->window();
    gone.uID = 1;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
    ASSERT_FALSE(icon_known_to_the_shell((*tray)->window()));

    ::SendMessageW((*tray)->window(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // SendMessageW to a window of the same thread runs its procedure before returning, so the icon
    // is back already. shown() stayed true through the deletion, which the tray was not told of,
    // so the shell's own answer below is the real proof.
    EXPECT_TRUE((*tray)->shown());
    EXPECT_TRUE(icon_known_to_the_shell((*tray)->window()));
}

// The keys the player presses once the menu waits: down twice and enter.
HHOOK keys_hook = nullptr;
bool keys_pressed = false;

LRESULT CALLBACK press_keys_in_menu(int code, WPARAM wparam, LPARAM lparam)
{
    auto const* message = reinterpret_cast<CWPSTRUCT const*>(lparam);
    // The system sends WM_ENTERIDLE to the menu's owner when the open menu has run out of
    // messages, so keys posted now reach the menu's own loop. The flag lets this happen once,
    // although the message may come again.
    if (code == HC_ACTION && message->message == WM_ENTERIDLE && message->wParam == MSGF_MENU && !keys_pressed) {
        keys_pressed = true;
        // The first down marks Game setup, the second Mods, and enter chooses it.
        for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
            ::PostMessageW(message->hwnd, WM_KEYDOWN, key, 1);
            ::PostMessageW(message->hwnd, WM_KEYUP, key, 0xC0000001);
        }
    }
    return ::CallNextHookEx(keys_hook, code, wparam, lparam);
}

// The shell's message for the context-menu key or a right-click opens the menu, whose item is chosen with
// the keyboard.
TEST(TrayWin32, TheMenuOpensFromTheIconAndAKeyboardChoiceReachesTheApp)
{
    std::vector<std::string> chosen;
    auto tray = host::Win32Tray::create(spec(&chosen));
    ASSERT_TRUE(tray) << tray.error();
    keys_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, press_keys_in_menu, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(keys_hook, nullptr);
    ::PostMessageW((*tray)->window(), host::Win32Tray::callback_message, MAKEWPARAM(100, 100), MAKELPARAM(WM_CONTEXTMENU, 1));
    // The posted message carries the point 100, 100 in wparam and the event with icon id 1 in
    // lparam. The menu runs inside DispatchMessageW below, which returns only after it has closed.
    MSG message;
    while (chosen.empty() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
        // Without this exit a choice that went astray would leave GetMessageW waiting on an empty
        // queue.
        if (keys_pressed && chosen.empty() && ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) == FALSE) break;
    }
    ::UnhookWindowsHookEx(keys_hook);
    EXPECT_TRUE(keys_pressed);
    EXPECT_EQ(chosen, (std::vector<std::string> {"mods"}));
}

// The program runs the tray on a thread of its own: ending it takes the icon and the window away with
// the thread's message loop, and the thread ends before the process does.
TEST(TrayWin32, ATrayOnItsOwnThreadGoesWithItsLoop)
{
    std::promise<HWND> made;
    auto window = made.get_future();
    std::thread thread([&made] {
        std::vector<std::string> chosen;
        auto tray = host::Win32Tray::create(spec(&chosen));
        // A failed create still sets the promise, or the test thread would wait for a window that
        // never comes.
        made.set_value(tray ? (*tray)->window() : nullptr);
        if (!tray) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    });
    HWND hwnd = window.get();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(icon_known_to_the_shell(hwnd));
    // WM_QUIT makes GetMessageW return 0 in that thread; the lambda then destroys the tray on the
    // thread that owns its window, and the join below waits for that.
    ASSERT_TRUE(::PostThreadMessageW(::GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0));
    thread.join();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_FALSE(icon_known_to_the_shell(hwnd));
}

}
