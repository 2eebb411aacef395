#pragma once

#include "modules/foundry/data_object.hpp"

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The pipeline settings every data object has, under foundry/pipeline/<kind>/<id>/ (kind "entity" or
// "foundry"): the row filter its appends apply, and refreshing what is derived from it.

// GET / PUT .../ingest-filter: {filters, logic}.
nlohmann::json read_ingest_filter(Services &services, RequestContext &ctx, ObjectKind kind);
nlohmann::json save_ingest_filter(Services &services, RequestContext &ctx, ObjectKind kind);
// POST .../refresh: {task_id}.
nlohmann::json refresh_object(Services &services, RequestContext &ctx, ObjectKind kind);

} // namespace vantlock::api::foundry
