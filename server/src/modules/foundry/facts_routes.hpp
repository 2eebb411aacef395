#pragma once

namespace vantlock::api {
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// GET foundry/{id}/facts?grain=D|W|M&record=<key>&from=YYYY-MM-DD&to=YYYY-MM-DD&measure=<key>: the facts of a
// time series for one record ('' or left out: all records together) over a period range, every measure or
// the one named. Open to every signed-in user, like the series themselves.
void register_facts_routes(Router &router, Services &services);

} // namespace vantlock::api::foundry
