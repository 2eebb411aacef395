/*
 * Starts a task on its own detached thread; when std::thread throws because no thread can be
 * created, the program prints one line and aborts.
 */
#include "backend/detached_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace vantlock {

void spawn_detached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error &) {
        (void)std::fputs("failed to spawn thread\n", stderr);
        (void)std::fflush(stderr);
        std::abort();
    }
}

} // namespace vantlock
