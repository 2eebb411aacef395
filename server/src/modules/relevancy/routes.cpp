#include "modules/relevancy/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/request_context.hpp"
#include "modules/relevancy/field_config.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::relevancy {

void register_routes(Router &router, Services &services) {
    const auto add = [&router](Method method, std::string_view path, Right right, Handler handler) {
        router.add_workspace(method, WorkspacePrefix::V1, path, std::move(handler), {.right = right});
    };
    // A field's settings are part of its entity's definition: reading them is open, changing them takes the
    // right to edit entities and a full seat.
    add(Method::Get, "relevancy/fields/{field}/config", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(200, read_field_config(services, ctx)); });
    add(Method::Patch, "relevancy/fields/{field}/config", rights::with("ENTITY_EDIT"),
        [&services](RequestContext &ctx) { return json_response(200, update_field_config(services, ctx)); });
}

} // namespace vantlock::api::relevancy
