#pragma once

#include "backend/backend_status.hpp"
#include "backend/result.hpp"

#include <cstdint>

namespace vantlock {

class BackendManager;

// Launches the API server (unless something already serves its port), empties the output log and leaves
// three detached threads behind: the two output readers and the startup watcher.
Outcome launch_api_server(BackendManager &manager, const ServicePaths &paths, std::uint64_t start_id);

} // namespace vantlock
