#pragma once

namespace vantlock::api {
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// Lookups between entities and the hierarchy they form: reading them is open to every signed-in user, like
// the entities; changing them needs the entity permissions.
void register_hierarchy_routes(Router &router, Services &services);

} // namespace vantlock::api::foundry
