#include "modules/profile/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/request_context.hpp"
#include "modules/profile/email_style.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::profile {

void register_routes(Router &router, Services &services) {
    // Only ever the caller's own settings: the path names no user, so nobody reaches another person's.
    router.add_workspace(
        Method::Get, WorkspacePrefix::V1, "profile/email-style",
        [&services](RequestContext &ctx) { return json_response(200, read_email_style(services, ctx)); },
        {.right = rights::signed_in});
    router.add_workspace(
        Method::Patch, WorkspacePrefix::V1, "profile/email-style",
        [&services](RequestContext &ctx) { return json_response(200, save_email_style(services, ctx)); },
        {.right = rights::personal_write});
}

} // namespace vantlock::api::profile
