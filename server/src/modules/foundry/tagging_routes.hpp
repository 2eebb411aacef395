#pragma once

namespace vantlock::api {
class Router;
struct Services;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// What the entity wizard asks while it maps a file's columns: the tag catalogue, tag and key suggestions for
// a stored file, mapping with AI, and the custom links a column can point to.
void register_tagging_routes(Router &router, Services &services);

} // namespace vantlock::api::foundry
