/*
 * Reads every role of the current workspace's database as a list of id and text pairs.
 */
#include "modules/users/role_list.hpp"

#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/request_context.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::users {

nlohmann::json list_roles(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    // json_agg gives NULL over zero rows, so coalesce turns an empty roles table into an empty
    // array.
    const auto row = read.exec1("SELECT coalesce(json_agg(json_build_object('id', id, 'text', text) "
                                "ORDER BY position, id), '[]'::json)::text FROM roles");
    return nlohmann::json::parse(row[0].as<std::string>());
}

} // namespace vantlock::api::users
