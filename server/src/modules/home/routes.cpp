#include "modules/home/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::home {

namespace {

// Home asks on every visit whether to offer the Team tab: the caller manages a group. The team overview
// itself reads accounts, health and tasks, which this server does not hold yet, so only the flag is answered.
Response team(Services &services, RequestContext &ctx) {
    if (ctx.query.get("flag") != std::optional<std::string_view>("1")) {
        throw ApiError(404, "not_available", "The team overview is not available yet in this build.");
    }
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::nontransaction read(*lease);
    const bool manager =
        read.exec_params1("SELECT EXISTS (SELECT 1 FROM user_groups WHERE manager_id = $1)", ctx.current_caller().id)[0]
            .as<bool>();
    return json_response(200, {{"is_manager", manager}});
}

} // namespace

void register_routes(Router &router, Services &services) {
    router.add_workspace(Method::Get, WorkspacePrefix::V1, "home/team",
                         [&services](RequestContext &ctx) { return team(services, ctx); },
                         {.right = rights::signed_in});
}

} // namespace vantlock::api::home
