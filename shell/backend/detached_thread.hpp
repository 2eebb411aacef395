#pragma once

#include <functional>

namespace vantlock {

// Runs `body` on a new, unnamed, detached thread. A thread that cannot be created stops the program with
// "failed to spawn thread": the services cannot be run without it.
void spawn_detached(std::function<void()> body);

} // namespace vantlock
