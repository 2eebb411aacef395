#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::relevancy {

// GET relevancy/fields/<field id>/config, where the field id is a column's id (object_columns.id):
// {field_name, relevancy_score, order, direction_source, inferred_direction, importance_score, is_driver}.
// `direction_source` is "user" when a user chose the order, "inferred" when the refresh inferred one, else
// "none"; `relevancy_score` is null until fields are scored. 404 "field_missing" for an unknown field.
nlohmann::json read_field_config(Services &services, RequestContext &ctx);

// PATCH of the same path with exactly one of {order} (NONE, HIGHER, LOWER or BELL_CURVE; BELL reads as
// BELL_CURVE), {importance_score} (1 to 10, or null) or {is_driver} (true or false); answers the new field
// configuration. 400 "invalid" for any other body, 404 "field_missing" for an unknown field.
nlohmann::json update_field_config(Services &services, RequestContext &ctx);

} // namespace vantlock::api::relevancy
