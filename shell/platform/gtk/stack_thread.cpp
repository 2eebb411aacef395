/*
 * Runs body on a new thread with the given stack size and blocks until that thread finishes. It
 * returns false, without running body, when the attributes cannot be set up or the thread cannot
 * start.
 */
#include "platform/window_shell.hpp"

#include <pthread.h>

namespace vantlock {

bool run_joined_with_stack(std::size_t stack_bytes, const std::function<void()> &body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
    pthread_t thread{};
    // Passing a pointer to this local works because the join below keeps both task and body alive
    // until the thread ends.
    const std::function<void()> *task = &body;
    const bool created = sized && pthread_create(
                                      &thread, &attributes,
                                      [](void *argument) -> void * {
                                          (**static_cast<const std::function<void()> **>(argument))();
                                          return nullptr;
                                      },
                                      static_cast<void *>(&task)) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return false;
    }
    pthread_join(thread, nullptr);
    return true;
}

} // namespace vantlock
