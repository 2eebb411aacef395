#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The hierarchy the lookups form, under <workspace>/hierarchy/: the relationship map, what an entity can roll
// up from below it (with a preview of real values), recomputing its rollups, and record owners flowing down
// the lookups.
nlohmann::json hierarchy_map(Services &services, RequestContext &ctx);
nlohmann::json rollup_sources(Services &services, RequestContext &ctx);
nlohmann::json rollup_preview(Services &services, RequestContext &ctx);
nlohmann::json recompute_rollups(Services &services, RequestContext &ctx);
nlohmann::json inherit_owners(Services &services, RequestContext &ctx);
nlohmann::json set_owner_inheritance(Services &services, RequestContext &ctx);

} // namespace vantlock::api::foundry
