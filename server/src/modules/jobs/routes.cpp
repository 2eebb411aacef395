/*
 * Registers the workspace-scoped V1 HTTP routes for jobs and for the server's schedules. Each job
 * route wraps one job_list function in a lambda that passes the shared Services and the request
 * context, and answers 200 with the JSON the function returns. Failures travel as thrown ApiError.
 * The schedule routes talk to services.scheduler directly: they list schedules, switch one on or
 * off from a boolean body, or run one at once. Every route here is registered with the signed_in
 * right.
 */
#include "modules/jobs/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "jobs/scheduler.hpp"
#include "modules/jobs/job_list.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::jobs {

void register_routes(Router &router, Services &services) {
    using Handler = nlohmann::json (*)(Services &, RequestContext &);
    // add captures router and services by reference, and each registered lambda captures services
    // by reference, so services must outlive the router.
    const auto add = [&](Method method, std::string_view path, Handler handler) {
        // Reading the list is open to every signed-in user; deleting, retrying and resuming are writes, refused
        // to a view-only seat.
        router.add_workspace(
            method, WorkspacePrefix::V1, path,
            [&services, handler](RequestContext &ctx) { return json_response(200, handler(services, ctx)); },
            {.right = rights::signed_in});
    };
    add(Method::Get, "job", list_jobs);
    add(Method::Get, "job/{id}", job_record);
    add(Method::Delete, "job/{id}", delete_job);
    add(Method::Post, "job/{id}/retry", retry_job);
    add(Method::Post, "foundry/pipeline/jobs/{id}/resume", resume_job);

    // Schedules are the server's own, the same for every workspace; pausing one or running it now is a write.
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "job/schedules",
                         [&services](RequestContext &) { return json_response(200, services.scheduler.list()); },
                         {.right = rights::signed_in});
    // PATCH answers with the whole schedule list, the same shape as GET job/schedules, so the
    // caller can redraw from the reply.
    router.add_workspace(Method::Patch, WorkspacePrefix::V1, "job/schedules/{name}",
                         [&services](RequestContext &ctx) {
                             const auto &body = require_object(ctx.json());
                             // Only the enabled key is read; any other keys in the body are
                             // ignored.
                             const auto enabled = body.find("enabled");
                             // A missing key and a non-boolean value, such as the string "true" or
                             // the number 1, get the same 400 with a field message; no conversion
                             // is attempted.
                             if (enabled == body.end() || !enabled->is_boolean()) {
                                 throw ApiError(400, "invalid", "Say whether the schedule is enabled (true or false).")
                                     .with_field("enabled", "Say whether the schedule is enabled (true or false).");
                             }
                             // A false return from set_enabled is reported as an unknown name: 404
                             // schedule_missing.
                             if (!services.scheduler.set_enabled(ctx.param("name"), enabled->get<bool>())) {
                                 throw ApiError::not_found("schedule_missing", "There is no such schedule.");
                             }
                             return json_response(200, services.scheduler.list());
                         },
                         {.right = rights::signed_in});
    router.add_workspace(
        Method::Post, WorkspacePrefix::V1, "job/schedules/{name}",
        [&services](RequestContext &ctx) {
            // As with PATCH, a false return means no such schedule; on success the reply is a
            // fixed message, not the jobs the run made.
            if (!services.scheduler.run_now(ctx.param("name"))) {
                throw ApiError::not_found("schedule_missing", "There is no such schedule.");
            }
            return json_response(200, {{"message", "The schedule ran; its jobs are on the Jobs list."}});
        },
        {.right = rights::signed_in});
}

} // namespace vantlock::api::jobs
