/*
 * Registers the workspace configuration endpoints under the workspace V1 prefix: the company
 * profile and the inactive-email scan settings, each with a read for any signed-in caller and a
 * write that requires CONFIGURATIONS_EDIT.
 */
#include "modules/configuration/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/request_context.hpp"
#include "modules/configuration/workspace_settings.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::configuration {

void register_routes(Router &router, Services &services) {
    // Every route goes through this helper so each one gets the same prefix and a required right;
    // the handlers return status 200 with whatever the settings functions build.
    const auto add = [&router](Method method, std::string_view path, Right right, Handler handler) {
        router.add_workspace(method, WorkspacePrefix::V1, path, std::move(handler), {.right = right});
    };
    // Everyone reads the settings (`can_edit` tells the form whether to lock); changing them takes the right
    // and a full seat.
    add(Method::Get, "configuration/workspace", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(200, read_workspace_profile(services, ctx)); });
    // The PATCH takes a partial body: only the fields it contains change.
    add(Method::Patch, "configuration/workspace", rights::with("CONFIGURATIONS_EDIT"),
        [&services](RequestContext &ctx) { return json_response(200, update_workspace_profile(services, ctx)); });
    add(Method::Get, "configuration/inactive-email", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(200, read_inactive_email(services, ctx)); });
    // PUT replaces the whole inactive-email setting, so every field must be sent each time.
    add(Method::Put, "configuration/inactive-email", rights::with("CONFIGURATIONS_EDIT"),
        [&services](RequestContext &ctx) { return json_response(200, save_inactive_email(services, ctx)); });
}

} // namespace vantlock::api::configuration
