// The test binaries' main. Under Wine a crashed process can report a clean exit, so on Windows every
// unhandled exception prints its code and ends the process with a failing status of its own.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <cstdio>

static LONG WINAPI report_crash(EXCEPTION_POINTERS* info)
{
    std::fprintf(stderr, "FATAL: unhandled exception 0x%08lx\n",
        static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    SetUnhandledExceptionFilter(report_crash);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
