#pragma once

namespace vantlock::api {
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// Time series under <workspace>/foundry/ (the series themselves, their data, the roles suggested for a file),
// their sample files, and the CRM imports that would make one.
void register_series_routes(Router &router, Services &services);

} // namespace vantlock::api::foundry
