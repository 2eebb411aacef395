/*
 * Adds the local routes, which are not workspace-scoped: the status report, the list of ready
 * workspaces, starting a workspace creation, and reading that creation's job. It also registers
 * the workspace-creation job kind with the job queue. Creation is asynchronous: the POST validates
 * and queues, then answers 202 with a job id that the client polls through the jobs route.
 */
#include "modules/local/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"
#include "modules/local/creation_request.hpp"
#include "modules/local/local_status.hpp"
#include "modules/local/workspace_creation.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::local {

void register_routes(Router &router, Services &services) {
    router.add(Method::Get, "/api/v1/local/status", [&services](RequestContext &) { return local_status(services); });

    router.add(Method::Get, "/api/v1/local/workspaces",
               [&services](RequestContext &) { return workspace_list(services); });

    router.add(Method::Post, "/api/v1/local/workspaces", [&services](RequestContext &ctx) {
        // Parsing throws on any invalid field, so nothing is queued for a bad body.
        const auto request = parse_creation_request(ctx.json());
        const auto job_id = start_workspace_creation(services, request);
        return json_response(202, {{"job_id", job_id}});
    });

    router.add(Method::Get, "/api/v1/local/workspaces/jobs/{job_id}", [&services](RequestContext &ctx) {
        const auto job_id = ctx.param("job_id");
        // The lookup is made for the workspace-creation kind; an empty result becomes 404
        // job_missing.
        auto job = services.jobs.describe(job_id, kCreateWorkspaceJob);
        if (!job) {
            throw ApiError::not_found("job_missing", "There is no workspace creation job with this id.");
        }
        Response response;
        // The description is already serialized JSON and is moved into the body as is.
        response.body = std::move(*job);
        response.content_type = "application/json";
        return response;
    });
}

void register_job_kinds(JobQueue &jobs, Services &services) {
    // Registered under the same kCreateWorkspaceJob name that start_workspace_creation enqueues
    // with, so queued creations reach WorkspaceCreation.
    jobs.register_kind(std::string(kCreateWorkspaceJob), std::make_unique<WorkspaceCreation>(services));
}

} // namespace vantlock::api::local
