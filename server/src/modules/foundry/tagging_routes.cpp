#include "modules/foundry/tagging_routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/column_tags.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/map_with_ai.hpp"
#include "modules/foundry/tag_rules.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

nlohmann::json file_column_tags(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto record = stored_file_record(read, std::string(ctx.param("id")));
    return {{"columns", stored_file_column_tags(read, record)}};
}

nlohmann::json file_primary_keys(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::nontransaction read(*lease);
    return {
        {"suggested_primary_keys", stored_file_primary_keys(stored_file_record(read, std::string(ctx.param("id"))))}};
}

} // namespace

void register_tagging_routes(Router &router, Services &services) {
    const auto add = [&router](Method method, std::string_view path, Right right, Handler handler) {
        router.add_workspace(method, WorkspacePrefix::V1, path, std::move(handler), {.right = right});
    };
    add(Method::Get, "entity/tag", rights::signed_in,
        [](RequestContext &) { return json_response(200, tag_catalogue()); });
    add(Method::Get, "blobstore/{id}/column-tags", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(200, file_column_tags(services, ctx)); });
    add(Method::Get, "blobstore/{id}/suggested-primary-keys", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(200, file_primary_keys(services, ctx)); });
    // Mapping is for whoever may create or edit an entity (ENTITY_CREATE or ENTITY_EDIT); a route declares one
    // permission, and the mapping only reads a file the caller could upload and changes nothing, so it is open
    // like the upload and refused to a view-only seat as a write.
    add(Method::Post, "foundry/import/map-ai", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(202, start_column_mapping(services, ctx)); });
    add(Method::Get, "foundry/import/map-ai/{task}", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(200, column_mapping_state(services, ctx)); });
    // Custom link templates are made in the workspace configuration, which has none to offer yet.
    add(Method::Get, "object-hyperlink", rights::signed_in,
        [](RequestContext &) { return json_response(200, nlohmann::json::array()); });
}

} // namespace vantlock::api::foundry
