/*
 * Runs discovery, database preparation and the API server launch in turn, and stops at the first
 * failure.
 */
#include "backend/start_sequence.hpp"

#include "backend/api_server.hpp"
#include "backend/backend_manager.hpp"
#include "backend/cluster.hpp"
#include "backend/discovery.hpp"

namespace vantlock {

Outcome run_start_sequence(BackendManager &manager, std::uint64_t start_id) {
    manager.set_phase(ServicePhase::Preparing, "Resolving local services");
    auto paths = discover_services(manager.environment(), manager.options().discovery);
    if (!paths) {
        return Failure{paths.error()};
    }
    manager.publish_discovery(*paths);
    // A superseded sequence returns success so that only the newer one changes the status; the
    // discovered paths are still published first.
    if (manager.superseded(start_id)) {
        return done();
    }
    // A failed outcome goes back unchanged, with its text.
    if (auto database = prepare_database(manager, *paths, start_id); !database) {
        return database;
    }
    if (manager.superseded(start_id)) {
        return done();
    }
    return launch_api_server(manager, *paths, start_id);
}

} // namespace vantlock
