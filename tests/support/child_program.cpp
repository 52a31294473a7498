// A small program that tests start and copy under other names ("javaw.exe" in a runtime folder, say):
//   child_program wait <stop-file> <max-ms>          runs until the stop file exists
//   child_program mutex <name> <stop-file> <max-ms>  holds a named mutex (Windows) until then
//   child_program args <out-file> [args...]          writes its arguments, one per line, and ends
//   child_program window <title> <x> <y> <width> <height> <flags> <stop-file> <max-ms>
//       (Windows) shows a top-level window at that rectangle until the stop file exists or the window is
//       closed; flags, separated by commas or "-" for none: "topmost", "noactivate" (shown without taking
//       the foreground), and "decoys" for three more windows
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
        return 2;
#endif
    }
    if (argc >= 3 && args[1] == "args") {
        std::ofstream out(std::filesystem::u8path(args[2]), std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out << args[static_cast<std::size_t>(i)] << '\n';
        return 0;
    }
    std::fprintf(stderr, "usage: child_program wait|mutex|args|window ...\n");
    return 1;
}
