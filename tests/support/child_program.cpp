// A small program that tests start and copy under other names ("javaw.exe" in a runtime folder, say):
//   child_program wait <stop-file> <max-ms>          runs until the stop file exists
//   child_program mutex <name> <stop-file> <max-ms>  holds a named mutex (Windows) until then
//   child_program args <out-file> [args...]          writes its arguments, one per line, and ends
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
    if (argc >= 3 && args[1] == "args") {
        std::ofstream out(std::filesystem::u8path(args[2]), std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out << args[static_cast<std::size_t>(i)] << '\n';
        return 0;
    }
    std::fprintf(stderr, "usage: child_program wait|mutex|args ...\n");
    return 1;
}
