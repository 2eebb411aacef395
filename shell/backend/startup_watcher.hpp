#pragma once

#include "backend/start_options.hpp"

#include <cstdint>
#include <memory>

namespace vantlock {

class BackendManager;

// The body of the startup watcher thread of the API server launched by start sequence `start_id`: polls
// until the phase is ready, failed or stopped, fails the start when the process exits or the start limit
// passes, and marks the services ready at the first healthy check after the grace period.
void watch_startup(const std::weak_ptr<BackendManager> &manager, std::uint16_t api_port, std::uint64_t start_id,
                   const StartTimings &timings);

} // namespace vantlock
