#pragma once

namespace vantlock::api {
class JobQueue;
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::local {

// The local API: not workspace-scoped and without sign-in.
void register_routes(Router &router, Services &services);
void register_job_kinds(JobQueue &jobs, Services &services);

} // namespace vantlock::api::local
