/*
 * Registers the lookup and hierarchy endpoints under the workspace V1 prefix, each guarded by one
 * right. Reads need only a signed-in caller, while changes need the entity create, edit or delete
 * right. Every handler returns JSON, which the shared wrapper turns into a response with a fixed
 * status.
 */
#include "modules/foundry/hierarchy_routes.hpp"

#include "app/router.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/hierarchy.hpp"
#include "modules/foundry/lookups.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {

void register_hierarchy_routes(Router &router, Services &services) {
    using HierarchyHandler = nlohmann::json (*)(Services &, RequestContext &);
    // The route lambda keeps a reference to services, so services must outlive the router's
    // routes. The handler pointer and status are copied into each route.
    const auto add = [&router, &services](Method method, std::string_view path, Right right, HierarchyHandler handler,
                                          int status = 200) {
        router.add_workspace(
            method, WorkspacePrefix::V1, path,
            [&services, handler, status](RequestContext &ctx) { return json_response(status, handler(services, ctx)); },
            {.right = right});
    };
    constexpr auto create = rights::with("ENTITY_CREATE");
    constexpr auto edit = rights::with("ENTITY_EDIT");
    constexpr auto remove = rights::with("ENTITY_DELETE");
    add(Method::Get, "entity/{id}/lookup", rights::signed_in, list_lookups);
    // Creating a lookup answers 201; every other route keeps the default 200, including the
    // delete.
    add(Method::Post, "entity/{id}/lookup", create, create_lookup, 201);
    add(Method::Delete, "entity/{id}/lookup/{lookup}", remove, delete_lookup);
    add(Method::Get, "hierarchy/map", rights::signed_in, hierarchy_map);
    add(Method::Get, "hierarchy/entity/{id}/rollup-sources", rights::signed_in, rollup_sources);
    // A preview computes and changes nothing: a view-only seat may ask for it.
    add(Method::Post, "hierarchy/entity/{id}/rollup-preview", rights::read_post, rollup_preview);
    add(Method::Post, "hierarchy/entity/{id}/rollups/recompute", edit, recompute_rollups);
    add(Method::Post, "hierarchy/entity/{id}/owners/inherit", edit, inherit_owners);
    add(Method::Patch, "hierarchy/links/{id}", edit, set_owner_inheritance);
}

} // namespace vantlock::api::foundry
