#pragma once

namespace vantlock::api {
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The pipeline of each object: its status (newest refresh and sync), its ingest filter, its refresh, its sync
// schedule and the folder or database it watches, under foundry/pipeline/<kind>/<id>/ with the kind "entity"
// or "foundry" (a time series); each kind is changed under its own module's permission.
void register_pipeline_routes(Router &router, Services &services);

} // namespace vantlock::api::foundry
