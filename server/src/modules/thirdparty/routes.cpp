#include "modules/thirdparty/routes.hpp"

#include "app/router.hpp"
#include "http/request_context.hpp"
#include "modules/thirdparty/connector_status.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::thirdparty {

void register_routes(Router &router, Services &) {
    // The import zone and the integrations screen both ask; it says nothing secret, only which settings are
    // missing, so any signed-in user may.
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "thirdparty/status",
                         [](RequestContext &) { return json_response(200, connector_status(process_environment)); },
                         {.right = rights::signed_in});
}

} // namespace vantlock::api::thirdparty
