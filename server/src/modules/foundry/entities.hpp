#pragma once

#include "http/http_types.hpp"

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
struct WorkspaceRef;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// The entity operations under <workspace>/entity/. An entity is a catalog record (entities, object_columns)
// and one typed table data."<object_name>" loaded from a stored file in one transaction per load.
nlohmann::json list_entities(Services &services, RequestContext &ctx);
nlohmann::json get_entity(Services &services, RequestContext &ctx);
nlohmann::json create_entity(Services &services, RequestContext &ctx);
nlohmann::json update_entity(Services &services, RequestContext &ctx);
nlohmann::json delete_entity(Services &services, RequestContext &ctx);
nlohmann::json clear_entity(Services &services, RequestContext &ctx);
nlohmann::json preview_entity(Services &services, RequestContext &ctx);
nlohmann::json entity_dependencies(Services &services, RequestContext &ctx);
Response export_entity(Services &services, RequestContext &ctx);
nlohmann::json sync_entity(Services &services, RequestContext &ctx);
nlohmann::json append_mapping(Services &services, RequestContext &ctx);
nlohmann::json append_to_entity(Services &services, RequestContext &ctx);
nlohmann::json find_records(Services &services, RequestContext &ctx);

// An append outside a request (a watched source's scan), for `user` of `workspace`: `body` as POST load-data
// takes it ({file_id, data [{id, selected}], discardFailedRows}). Throws ApiError as the request would.
nlohmann::json append_file(Services &services, const WorkspaceRef &workspace, long long user,
                           const std::string &entity_id, const nlohmann::json &body);

} // namespace vantlock::api::foundry
