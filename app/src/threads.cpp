#include "app/threads.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace app {

void start_unnamed_thread(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
    } catch (std::system_error const&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}
