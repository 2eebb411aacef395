#pragma once

#include "backend/backend_status.hpp"
#include "backend/result.hpp"

#include <cstdint>

namespace vantlock {

class BackendManager;

// Creates the cluster in "pgdata" when it has no "PG_VERSION" yet, then starts its server unless something
// already listens on the database port, and waits for the port.
Outcome prepare_database(BackendManager &manager, const ServicePaths &paths, std::uint64_t start_id);

} // namespace vantlock
