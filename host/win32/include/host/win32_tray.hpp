#pragma once
// The tray icon on Windows: a notification-area icon with its picture and its menu, put back whenever
// Explorer starts again. Its hidden window belongs to the thread that made it, whose message loop must
// run; the menu's choices reach the TraySpec's on_menu there.
#include "host/host.hpp"

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

namespace host {

// An icon of the square RGBA picture (rows top down, alpha not premultiplied); nothing when the picture
// does not fill side × side pixels.
HICON make_tray_icon(std::vector<std::uint8_t> const& rgba, int side);
// The popup menu of the items: command ids 1, 2, ... in the items' order, disabled items greyed, and an
// "&" shown as itself rather than as a mnemonic.
HMENU make_tray_menu(std::vector<TrayItem> const& items);

class Win32Tray {
public:
    // The icon's message to its window, which the shell sends for clicks and keys on the icon.
    static constexpr UINT callback_message = WM_APP + 1;

    // No notification area (no Explorer running) is no failure: the icon shows once Explorer starts.
    static std::expected<std::unique_ptr<Win32Tray>, std::string> create(TraySpec spec);
    ~Win32Tray();
    Win32Tray(Win32Tray const&) = delete;
    Win32Tray& operator=(Win32Tray const&) = delete;

    HWND window() const;
    // Whether the shell holds the icon now.
    bool shown() const;

    struct Impl;

private:
    explicit Win32Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
