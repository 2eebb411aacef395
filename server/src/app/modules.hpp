#pragma once

namespace vantlock::api {

class JobQueue;
class Scheduler;
class Router;
struct Services;

// The one list of modules: every route and job kind of the server is registered from modules.cpp, so the
// whole API surface can be read there.
void register_routes(Router &router, Services &services);
void register_job_kinds(JobQueue &jobs, Services &services);
// The periodic work of the server: each schedule queues jobs of the kinds above.
void register_schedules(Scheduler &scheduler, Services &services);

} // namespace vantlock::api
