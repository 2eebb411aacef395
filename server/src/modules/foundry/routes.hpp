/*
 * Declares how the foundry module adds its routes to a router and its job kinds to a job queue.
 */
#pragma once

namespace vantlock::api {
class JobQueue;
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::foundry {

void register_routes(Router &router, Services &services);
void register_job_kinds(JobQueue &jobs, Services &services);

} // namespace vantlock::api::foundry
