#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The lookups of an entity under <workspace>/entity/<id>/lookup/: the ones it is the source of, the entities
// it could link to, and the entities its formulas can read columns of (`linkedEntities`). A lookup joins a column of
// the entity (`source_field`, a column id) with a column of another (`target_field`, a column id, which names its
// entity too).
nlohmann::json list_lookups(Services &services, RequestContext &ctx);
// Creates one lookup per mapping item, replacing (in place, keeping its id) an existing lookup to the same
// target. Refuses a link to the entity itself, an unknown or calculated field, and fields of different kinds.
nlohmann::json create_lookup(Services &services, RequestContext &ctx);
nlohmann::json delete_lookup(Services &services, RequestContext &ctx);

} // namespace vantlock::api::foundry
