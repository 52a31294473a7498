/*
 * Puts a notification-area icon with a popup menu on the taskbar and turns choices in the menu
 * into on_menu calls. create makes a hidden window whose user data points to the Impl, then the
 * icon and the menu, and lastly adds the icon to the shell. From there the message loop of the
 * creating thread drives it: tray_window_proc finds the Impl, and handle adds the icon again after
 * a shell restart or opens the menu. The destructor undoes this on the same thread, shell entry
 * first.
 */
#include "host/win32_tray.hpp"

#include "text/unicode.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

namespace host {
namespace {

std::wstring wide(std::string_view text)
{
    auto u16 = text::utf8_to_utf16_lossy(text);
    return std::wstring(u16.begin(), u16.end());
}

constexpr UINT icon_id = 1;
constexpr wchar_t const* window_class = L"PanelTrayWindow";

}

HICON make_tray_icon(std::vector<std::uint8_t> const& rgba, int side)
{
    if (side <= 0 || rgba.size() != static_cast<std::size_t>(side) * side * 4) return nullptr;
    BITMAPV5HEADER header {};
    header.bV5Size = sizeof header;
    header.bV5Width = side;
    header.bV5Height = -side; // rows top down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // With these masks a pixel lies in memory as blue, green, red, alpha, which is why the loop
    // below swaps red and blue.
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // Rows of 32-bit pixels need no padding, so one index runs through both buffers; 48, 80, 6,
    // 255 is written as 6, 80, 48, 255.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    // The alpha channel decides what shows; the mask only has to be there.
    HBITMAP mask = ::CreateBitmap(side, side, 1, 1, nullptr);
    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    // CreateIconIndirect copies the bitmaps, so both are deleted here whether it succeeds or not;
    // the caller owns the icon.
    HICON icon = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
    ::DeleteObject(color);
    if (mask != nullptr) ::DeleteObject(mask);
    return icon;
}

HMENU make_tray_menu(std::vector<TrayItem> const& items)
{
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return nullptr;
    // Numbering starts at 1 because TrackPopupMenuEx answers 0 when nothing was chosen.
    UINT command = 1;
    for (auto const& item : items) {
        std::wstring label;
        for (wchar_t c : wide(item.text)) {
            if (c == L'&') label.push_back(L'&');
            label.push_back(c);
        }
        UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
        ::AppendMenuW(menu, flags, command++, label.c_str());
    }
    return menu;
}

// The window keeps a bare pointer to this object, so it must stay at one address for as long as
// the window can receive messages.
struct Win32Tray::Impl {
    TraySpec spec;
    HWND window = nullptr;
    HICON icon = nullptr;
    HMENU menu = nullptr;
    UINT taskbar_created = 0;
    // The outcome of the last add(); nothing else updates it.
    bool shown = false;

    NOTIFYICONDATAW data() const
    {
        NOTIFYICONDATAW data {};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = icon_id;
        // Version 4 hides the standard tooltip unless NIF_SHOWTIP is set. NIF_ICON is left out
        // when there is no icon to show.
        data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon != nullptr ? NIF_ICON : 0);
        data.uCallbackMessage = callback_message;
        data.hIcon = icon;
        auto tip = wide(spec.tooltip);
        // szTip holds 128 units: a longer tooltip is cut to 127, and the zeroed structure supplies
        // the terminator.
        tip.resize(std::min<std::size_t>(tip.size(), std::size(data.szTip) - 1));
        std::wmemcpy(data.szTip, tip.c_str(), tip.size());
        data.uVersion = NOTIFYICON_VERSION_4;
        return data;
    }

    // Adds the icon; the shell that just started has none of ours.
    void add()
    {
        auto icon_data = data();
        shown = ::Shell_NotifyIconW(NIM_ADD, &icon_data);
        // The version belongs to the added icon, so it is set after each successful add; handle()
        // reads its messages in the version 4 layout.
        if (shown) ::Shell_NotifyIconW(NIM_SETVERSION, &icon_data);
    }

    void show_menu(int x, int y)
    {
        // The menu closes when the user clicks elsewhere only while its owner is the foreground window.
        ::SetForegroundWindow(window);
        UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON
            | (::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
        // TPM_RETURNCMD makes this call wait until the menu closes and answer the command id
        // itself, so no WM_COMMAND has to be handled.
        int command = ::TrackPopupMenuEx(menu, flags, x, y, window, nullptr);
        ::PostMessageW(window, WM_NULL, 0, 0);
        // 0 means dismissed or failed; command 2 is the item at index 1.
        if (command >= 1 && static_cast<std::size_t>(command) <= spec.items.size() && spec.on_menu) {
            auto const& item = spec.items[static_cast<std::size_t>(command) - 1];
            if (item.enabled) spec.on_menu(item.id);
        }
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam)
    {
        // A failed registration leaves 0, which is also WM_NULL, the message show_menu posts;
        // without the second test that would add the icon again.
        if (message == taskbar_created && taskbar_created != 0) {
            add();
            return 0;
        }
        if (message == callback_message) {
            // NOTIFYICON_VERSION_4: the event in the low word, the anchor's screen point in wparam.
            UINT event = LOWORD(lparam);
            // The halves of wparam are read as signed, because a monitor left of or above the
            // primary one has negative coordinates: 0xFF9C is -100.
            if (event == WM_CONTEXTMENU || event == NIN_KEYSELECT || event == NIN_SELECT)
                show_menu(static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam)));
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
};

namespace {

LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Win32Tray::Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // While CreateWindowExW runs, impl->window is still null, so creation messages get the default
    // handling; so do messages that come after the destructor has cleared the pointer.
    if (impl == nullptr || impl->window != window) return ::DefWindowProcW(window, message, wparam, lparam);
    return impl->handle(message, wparam, lparam);
}

}

std::expected<std::unique_ptr<Win32Tray>, std::string> Win32Tray::create(TraySpec spec)
{
    auto impl = std::make_unique<Impl>();
    impl->spec = std::move(spec);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW cls {};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = tray_window_proc;
    cls.hInstance = instance;
    cls.lpszClassName = window_class;
    // The class stays registered for the process, so a second tray finds it there, which is no
    // failure.
    if (::RegisterClassExW(&cls) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(std::string("the tray's window class cannot be registered"));
    // The shell announces its start to top-level windows only, so the window is a hidden top-level one
    // rather than a message-only window.
    impl->taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    impl->window = ::CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, impl.get());
    if (impl->window == nullptr) return std::unexpected(std::string("the tray's window cannot be made"));
    // A program that runs raised may still be told that Explorer started again.
    ::ChangeWindowMessageFilterEx(impl->window, impl->taskbar_created, MSGFLT_ALLOW, nullptr);
    if (impl->spec.rgba) impl->icon = make_tray_icon(*impl->spec.rgba, impl->spec.side);
    impl->menu = make_tray_menu(impl->spec.items);
    // No Win32Tray exists yet whose destructor would remove the window, so it is done here.
    if (impl->menu == nullptr) {
        ::DestroyWindow(impl->window);
        return std::unexpected(std::string("the tray's menu cannot be made"));
    }
    impl->add();
    return std::unique_ptr<Win32Tray>(new Win32Tray(std::move(impl)));
}

Win32Tray::Win32Tray(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { }

// Runs on the thread that made the tray, which alone may destroy its window; the window lets go of the
// state first, so that no message that still reaches it finds the state freed.
Win32Tray::~Win32Tray()
{
    // Filled in before the window goes, since its handle and the id name the icon to be removed.
    auto icon_data = m_impl->data();
    ::Shell_NotifyIconW(NIM_DELETE, &icon_data);
    ::SetWindowLongPtrW(m_impl->window, GWLP_USERDATA, 0);
    ::DestroyWindow(m_impl->window);
    // The menu was never attached to the window, so DestroyWindow does not free it.
    if (m_impl->menu != nullptr) ::DestroyMenu(m_impl->menu);
    if (m_impl->icon != nullptr) ::DestroyIcon(m_impl->icon);
}

HWND Win32Tray::window() const
{
    return m_impl->window;
}

bool Win32Tray::shown() const
{
    return m_impl->shown;
}

}
