#include "modules/health/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "db/health_probe.hpp"
#include "http/request_context.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::health {

void register_routes(Router &router, Services &services) {
    // The shell's check needs "HTTP/1.1 200" within 3 s; the front-end probes the same path every few
    // seconds. A database that does not answer makes the server unhealthy.
    router.add(Method::Get, "/ze-vuv/health", [&services](RequestContext &) {
        if (!services.health.database_ok()) {
            return json_response(503, {{"status", "unhealthy"},
                                       {"code", "database_unavailable"},
                                       {"message", "The database is not reachable."}});
        }
        return json_response(200, {{"status", "ok"}});
    });
}

} // namespace vantlock::api::health
