#include "app/modules.hpp"

#include "app/services.hpp"
#include "jobs/job_queue.hpp"
#include "jobs/scheduler.hpp"
#include "modules/configuration/routes.hpp"
#include "modules/ds_services/routes.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/routes.hpp"
#include "modules/foundry/staging_cleanup.hpp"
#include "modules/foundry/watch.hpp"
#include "modules/health/routes.hpp"
#include "modules/home/routes.hpp"
#include "modules/jobs/routes.hpp"
#include "modules/local/routes.hpp"
#include "modules/profile/routes.hpp"
#include "modules/relevancy/routes.hpp"
#include "modules/thirdparty/routes.hpp"
#include "modules/users/routes.hpp"
#include "modules/vlmail/routes.hpp"
#include "tenancy/workspace_directory.hpp"

namespace vantlock::api {

void register_routes(Router &router, Services &services) {
    health::register_routes(router, services);        // /ze-vuv/health
    local::register_routes(router, services);         // /api/v1/local/: status, workspaces, creation jobs
    ds_services::register_routes(router, services);   // <workspace>/ds_services/: data version
    users::register_routes(router, services);         // <workspace>/users/: sign-in, tokens, reset, own account
    vlmail::register_routes(router, services);        // <workspace>/vlmail/: the local outbox, style learning
    profile::register_routes(router, services);       // <workspace>/profile/: the caller's own settings
    configuration::register_routes(router, services); // <workspace>/configuration/: workspace settings
    home::register_routes(router, services);          // <workspace>/home/: what Home asks of the caller
    foundry::register_routes(router, services);       // <workspace>/foundry/: the file store and imports
    jobs::register_routes(router, services);          // <workspace>/job/: the Job page's list, retry and resume
    thirdparty::register_routes(router, services);    // <workspace>/thirdparty/: connector status
    relevancy::register_routes(router, services);     // <workspace>/relevancy/: field settings
}

void register_job_kinds(JobQueue &jobs, Services &services) {
    local::register_job_kinds(jobs, services);
    foundry::register_job_kinds(jobs, services); // reading tables out of images, mapping columns
}

namespace {

// Queues one job of `kind` for every workspace this server serves; answers how many.
int for_each_workspace(Services &services, std::string_view kind, const std::string &label) {
    int queued = 0;
    for (const auto &workspace : services.workspaces.ready_workspaces()) {
        services.jobs.enqueue(kind, workspace.id, {{"workspace", workspace.id}},
                              {.label = label, .object = "", .object_id = ""});
        ++queued;
    }
    return queued;
}

} // namespace

void register_schedules(Scheduler &scheduler, Services &services) {
    scheduler.add({"foundry.watch_scan", "Checks of watched folders and databases", std::chrono::minutes(5),
                   [&services] { return foundry::enqueue_due_watch_scans(services); }});
    scheduler.add({"foundry.entity_snapshots", "Entity snapshots (catches up a missed week or month)",
                   std::chrono::hours(24),
                   [&services] { return for_each_workspace(services, foundry::kSnapshotJob, "Entity snapshots"); }});
    scheduler.add(
        {"foundry.staging_cleanup", "Clean-up of staged upload rows older than a day", std::chrono::hours(24),
         [&services] { return for_each_workspace(services, foundry::kStagingCleanupJob, "Upload clean-up"); }});
}

} // namespace vantlock::api
