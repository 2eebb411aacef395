/*
 * Declares the entry point that adds the job and schedule routes to a router.
 */
#pragma once

namespace vantlock::api {
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::jobs {

void register_routes(Router &router, Services &services);

} // namespace vantlock::api::jobs
