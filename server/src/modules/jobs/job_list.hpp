#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::jobs {

// The Job page's operations on the workspace's jobs. A job of another workspace is not found.
// GET job: {count, results} by offset, limit, search, ordering and status ("PENDING,STARTED", "FAILURE", ...).
nlohmann::json list_jobs(Services &services, RequestContext &ctx);
// GET job/<id>: the stored record as a one-row table: task_id, status, result, traceback (its steps).
nlohmann::json job_record(Services &services, RequestContext &ctx);
// DELETE job/<id>: refused (409) while it runs.
nlohmann::json delete_job(Services &services, RequestContext &ctx);
// POST job/<id>/retry: the same work as a new job.
nlohmann::json retry_job(Services &services, RequestContext &ctx);
// POST foundry/pipeline/jobs/<id>/resume: a failed refresh again from the step it failed at: {task_id, label}.
nlohmann::json resume_job(Services &services, RequestContext &ctx);

} // namespace vantlock::api::jobs
