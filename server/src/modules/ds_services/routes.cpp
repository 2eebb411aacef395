#include "modules/ds_services/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"
#include "modules/ds_services/data_version.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::ds_services {

void register_routes(Router &router, Services &services) {
    // Polled every 5 s or 20 s by every open window: one row read and one indexed count. The viewing-as
    // header plays no part here.
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "ds_services/data-version",
                         [&services](RequestContext &ctx) {
                             const auto &workspace = ctx.current_workspace();
                             std::string version;
                             {
                                 auto lease = services.pools.lease(workspace.database);
                                 // One statement: a transaction around it would only add round trips.
                                 pqxx::nontransaction read(*lease);
                                 version = read_data_version(read);
                             }
                             const auto running = services.jobs.active_jobs(workspace.id);
                             return json_response(200, {{"version", version}, {"running", running}});
                         },
                         {.right = rights::signed_in});
}

} // namespace vantlock::api::ds_services
