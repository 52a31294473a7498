// A small program that tests start and copy under other names ("javaw.exe" in a runtime folder, say):
//   child_program wait <stop-file> <max-ms>          runs until the stop file exists
//   child_program mutex <name> <stop-file> <max-ms>  holds a named mutex (Windows) until then
//   child_program args <out-file> [args...]          writes its arguments, one per line, and ends
//   child_program hold <file> <sharing> <ready-file> <stop-file> <max-ms>
//       holds the file open for reading (Windows) until then, as the game holds a resource pack it
//       reads; sharing "read-write" lets others read and write it only (as the C runtime and Java's
//       streams open a file), "all" also lets them rename and delete it; the ready file is written once
//       the file is open
//   child_program window <title> <x> <y> <width> <height> <flags> <stop-file> <max-ms>
//       shows a top-level window at that rectangle (Windows; on Linux as an X11 client) until the stop
//       file exists or the window is closed; flags, separated by commas or "-" for none: "topmost",
//       "noactivate" (shown without taking the foreground), and "decoys" for three more windows
//       with the same title that a window search must pass over: an owned one, a tool window (both
//       larger) and a small one
// With CHILD_PROGRAM_RECORD set it writes every argument it was given to that file, one per line, and
// ends: so it stands in for a program that others start with arguments of their own (an installer).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string_view>
#endif

namespace {

void wait_for(char const* stop_file, char const* max_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(max_ms));
    std::error_code ec;
    while (!std::filesystem::exists(stop_file, ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}

#ifndef _WIN32
struct WindowMode {
    std::string stop_file;
    std::chrono::steady_clock::time_point deadline;
};

xcb_atom_t intern(xcb_connection_t* c, char const* name)
{
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string_view text)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<std::uint32_t>(text.size()), text.data());
}

void set_values(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
    std::vector<std::uint32_t> const& values)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32, static_cast<std::uint32_t>(values.size()),
        values.data());
}

// A plain X11 client, as a launcher is: named, with its process id, asking for its own place and size
// (which a window manager takes from a program that says the user chose them).
int show_window(std::string const& title, int x, int y, int width, int height, std::string const& flags,
    WindowMode const& mode)
{
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;
    xcb_atom_t const protocols = intern(c, "WM_PROTOCOLS");
    xcb_atom_t const delete_window = intern(c, "WM_DELETE_WINDOW");
    bool const activate = flags.find("noactivate") == std::string::npos;
    std::string_view const class_names("child_program\0ChildProgramWindow", sizeof "child_program\0ChildProgramWindow");

    auto make = [&](int w, int h, xcb_window_t owner, bool tool) {
        xcb_window_t win = xcb_generate_id(c);
        std::uint32_t const values[] = {0xD8D4CC, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        set_text(c, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
        set_text(c, win, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"), title);
        set_text(c, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, class_names);
        set_values(c, win, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(::getpid())});
        set_values(c, win, protocols, XCB_ATOM_ATOM, {delete_window});
        // WM_NORMAL_HINTS: the user's own position and size.
        std::vector<std::uint32_t> hints(18, 0);
        hints[0] = 1 | 2; // USPosition | USSize
        hints[1] = static_cast<std::uint32_t>(x);
        hints[2] = static_cast<std::uint32_t>(y);
        hints[3] = static_cast<std::uint32_t>(w);
        hints[4] = static_cast<std::uint32_t>(h);
        set_values(c, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints);
        if (owner)
            set_values(c, win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {owner});
        if (tool)
            set_values(c, win, intern(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, {intern(c, "_NET_WM_WINDOW_TYPE_UTILITY")});
        if (!activate)
            set_values(c, win, intern(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, {0});
        return win;
    };
    xcb_window_t const main = make(width, height, XCB_WINDOW_NONE, false);
    if (flags.find("topmost") != std::string::npos)
        set_values(c, main, intern(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, {intern(c, "_NET_WM_STATE_ABOVE")});
    std::vector<xcb_window_t> windows {main};
    if (flags.find("decoys") != std::string::npos) {
        windows.push_back(make(width * 2, height * 2, main, false));
        windows.push_back(make(width * 2, height * 2, XCB_WINDOW_NONE, true));
        windows.push_back(make(150, 100, XCB_WINDOW_NONE, false));
    }
    for (xcb_window_t w : windows)
        xcb_map_window(c, w);
    xcb_flush(c);

    int code = 0;
    for (;;) {
        bool closed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            auto const type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                closed |= message->window == main && message->type == protocols && message->data.data32[0] == delete_window;
            } else if (type == XCB_DESTROY_NOTIFY) {
                closed |= reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == main;
            }
            std::free(event);
        }
        if (closed)
            break;
        if (xcb_connection_has_error(c)) {
            code = 3;
            break;
        }
        std::error_code ec;
        if (std::filesystem::exists(mode.stop_file, ec) || std::chrono::steady_clock::now() > mode.deadline)
            break;
        pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
        ::poll(&fd, 1, 50);
    }
    xcb_disconnect(c);
    return code;
}
#endif

#ifdef _WIN32
struct WindowMode {
    std::string stop_file;
    std::chrono::steady_clock::time_point deadline;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY && !GetWindow(hwnd, GW_OWNER) && GetPropW(hwnd, L"main"))
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int show_window(std::wstring const& title, int x, int y, int width, int height, std::string const& flags,
    WindowMode const& mode)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW cls {};
    cls.lpfnWndProc = window_proc;
    cls.hInstance = instance;
    cls.lpszClassName = L"ChildProgramWindow";
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassW(&cls))
        return 2;
    DWORD ex = flags.find("topmost") != std::string::npos ? WS_EX_TOPMOST : 0;
    bool const activate = flags.find("noactivate") == std::string::npos;
    auto make = [&](DWORD ex_style, HWND owner, int w, int h) {
        HWND made = CreateWindowExW(ex_style, L"ChildProgramWindow", title.c_str(), WS_OVERLAPPEDWINDOW, x, y, w, h,
            owner, nullptr, instance, nullptr);
        if (made)
            ShowWindow(made, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
        return made;
    };
    HWND main = make(ex, nullptr, width, height);
    if (!main)
        return 2;
    SetPropW(main, L"main", reinterpret_cast<HANDLE>(1));
    if (flags.find("decoys") != std::string::npos) {
        make(0, main, width * 2, height * 2);
        make(WS_EX_TOOLWINDOW, nullptr, width * 2, height * 2);
        make(0, nullptr, 150, 100);
    }
    SetTimer(nullptr, 0, 50, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && !msg.hwnd) {
            std::error_code ec;
            if (std::filesystem::exists(mode.stop_file, ec) || std::chrono::steady_clock::now() > mode.deadline)
                break;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, s.data(), n, nullptr, nullptr);
        args.push_back(s);
    }
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
#endif
    if (char const* record = std::getenv("CHILD_PROGRAM_RECORD"); record && *record) {
        std::ofstream out(std::filesystem::u8path(record), std::ios::binary);
        for (std::size_t i = 1; i < args.size(); ++i)
            out << args[i] << '\n';
        return 0;
    }
    if (argc >= 4 && args[1] == "wait") {
        wait_for(args[2].c_str(), args[3].c_str());
        return 0;
    }
    if (argc >= 5 && args[1] == "mutex") {
#ifdef _WIN32
        std::wstring name(wargv[2]);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!mutex)
            return 2;
        wait_for(args[3].c_str(), args[4].c_str());
        CloseHandle(mutex);
        return 0;
#else
        return 2;
#endif
    }
    if (argc >= 10 && args[1] == "window") {
#ifdef _WIN32
        WindowMode mode { args[8], std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(args[9].c_str())) };
        return show_window(wargv[2], std::atoi(args[3].c_str()), std::atoi(args[4].c_str()), std::atoi(args[5].c_str()),
            std::atoi(args[6].c_str()), args[7], mode);
#else
        WindowMode mode { args[8], std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(args[9].c_str())) };
        return show_window(args[2], std::atoi(args[3].c_str()), std::atoi(args[4].c_str()), std::atoi(args[5].c_str()),
            std::atoi(args[6].c_str()), args[7], mode);
#endif
    }
    if (argc >= 7 && args[1] == "hold") {
#ifdef _WIN32
        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        if (args[3] == "all")
            share |= FILE_SHARE_DELETE;
        HANDLE held = CreateFileW(wargv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 2;
        std::ofstream(std::filesystem::u8path(args[4])) << "open";
        wait_for(args[5].c_str(), args[6].c_str());
        CloseHandle(held);
        return 0;
#else
        return 2;
#endif
    }
    if (argc >= 3 && args[1] == "args") {
        std::ofstream out(std::filesystem::u8path(args[2]), std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out << args[static_cast<std::size_t>(i)] << '\n';
        return 0;
    }
    std::fprintf(stderr, "usage: child_program wait|mutex|args|hold|window ...\n");
    return 1;
}
