/*
 * Starts threads through the Windows or the POSIX calls behind one set of functions. The function
 * to run and its name travel to the new thread in a heap-allocated Body, because the system's
 * entry point takes a single untyped pointer. The starter gives up the Body only once the thread
 * exists, and the entry point then frees it.
 */
#include "app/threads.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <process.h>

#include "text/unicode.hpp"
#else
#include <pthread.h>
#endif

namespace app {
namespace {

// The name is borrowed, not copied: a detached thread may read it after its starter has returned,
// so it must live at least that long, as a string literal does.
struct Body {
    std::function<void()> run;
    char const* name = nullptr;
};

#ifdef _WIN32

unsigned __stdcall thread_entry(void* data)
{
    std::unique_ptr<Body> body(static_cast<Body*>(data));
    if (body->name) name_this_thread(body->name);
    body->run();
    return 0;
}

// The thread's handle; the stack size is what the thread may reserve, not what it takes at once.
std::expected<HANDLE, std::string> start(std::size_t stack_size, std::unique_ptr<Body> body)
{
    auto const handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), thread_entry, body.get(),
        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Body is still owned here, so a failed start frees it on return.
    if (handle == 0) return std::unexpected(std::string(std::strerror(errno)));
    body.release();
    return reinterpret_cast<HANDLE>(handle);
}

#else

void* thread_entry(void* data)
{
    std::unique_ptr<Body> body(static_cast<Body*>(data));
    // Named from inside: a detached thread may have ended before its starter could name it.
    if (body->name) name_this_thread(body->name);
    body->run();
    return nullptr;
}

// A thread started with detached false must be joined by the caller; the id of a detached one must
// not be relied on, as the thread may already be gone.
std::expected<pthread_t, std::string> start(std::size_t stack_size, std::unique_ptr<Body> body, bool detached)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    if (detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int const started = pthread_create(&id, &attributes, thread_entry, body.get());
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number and does not set errno.
    if (started != 0) return std::unexpected(std::string(std::strerror(started)));
    body.release();
    return id;
}

#endif

}

// The caller gets no result to test, so a thread that can't be started ends the program.
void start_unnamed_thread(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
    } catch (std::system_error const&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

std::expected<void, std::string> start_named_thread(char const* name, std::size_t stack_size, std::function<void()> body)
{
#ifdef _WIN32
    auto started = start(stack_size, std::make_unique<Body>(Body {std::move(body), name}));
    if (!started) return std::unexpected(started.error());
    // Closing the handle does not stop the thread; it only gives up this reference to it.
    CloseHandle(*started);
#else
    auto started = start(stack_size, std::make_unique<Body>(Body {std::move(body), name}), true);
    if (!started) return std::unexpected(started.error());
#endif
    return {};
}

// Blocks until the body has ended, so the body may use the caller's locals by reference. An error
// means that it never ran.
std::expected<void, std::string> run_on_own_stack(std::size_t stack_size, std::function<void()> body)
{
#ifdef _WIN32
    auto started = start(stack_size, std::make_unique<Body>(Body {std::move(body), nullptr}));
    if (!started) return std::unexpected(started.error());
    WaitForSingleObject(*started, INFINITE);
    CloseHandle(*started);
#else
    auto started = start(stack_size, std::make_unique<Body>(Body {std::move(body), nullptr}), false);
    if (!started) return std::unexpected(started.error());
    pthread_join(*started, nullptr);
#endif
    return {};
}

void name_this_thread(char const* name)
{
#ifdef _WIN32
    // Looked up at run time: the compiler's Windows headers predate the call.
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static auto const describe = reinterpret_cast<Describe>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    // Without the system call the thread simply stays unnamed.
    if (!describe) return;
    auto const units = text::utf8_to_utf16_lossy(name);
    std::wstring const wide(units.begin(), units.end());
    describe(GetCurrentThread(), wide.c_str());
#else
    // Linux refuses names longer than 15 bytes, and the thread then keeps the name it had.
    pthread_setname_np(pthread_self(), name);
#endif
}

}
