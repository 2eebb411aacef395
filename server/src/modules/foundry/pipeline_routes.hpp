#pragma once

namespace vantlock::api {
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The pipeline of each object: its status (newest refresh and sync), its sync schedule and the folder or
// database it watches. Entities only for now: the same paths with the kind "foundry" (time series) are
// unknown, so they answer 404.
void register_pipeline_routes(Router &router, Services &services);

} // namespace vantlock::api::foundry
