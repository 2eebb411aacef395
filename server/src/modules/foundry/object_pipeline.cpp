/*
 * Request handlers for a data object's pipeline settings. Each one first resolves the object
 * through load_object in the current workspace's database. It then reads or upserts the object's
 * single ingest_filters row, or hands the object to start_refresh and answers the task id.
 */
#include "modules/foundry/object_pipeline.hpp"

#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/row_filter.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

nlohmann::json read_ingest_filter(Services &services, RequestContext &ctx, ObjectKind kind) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto object = load_object(read, kind, ctx.param("id"));
    const auto found =
        read.exec_params("SELECT filters::text, logic FROM ingest_filters WHERE object_id = $1::uuid", object.id);
    // An object with no saved filter reads as an empty filter list joined by AND, the same shape
    // that saving no filters returns.
    if (found.empty()) {
        return {{"filters", nlohmann::json::array()}, {"logic", "AND"}};
    }
    return {{"filters", nlohmann::json::parse(found[0][0].as<std::string>())},
            {"logic", found[0][1].as<std::string>()}};
}

nlohmann::json save_ingest_filter(Services &services, RequestContext &ctx, ObjectKind kind) {
    // The body is parsed and checked before a connection is leased, so a bad body costs no
    // database work.
    const auto [filters, logic] = read_saved_row_filter(require_object(ctx.json()));
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    const auto object = load_object(work, kind, ctx.param("id"), true);
    // Saving no filters deletes the row rather than storing an empty list, so a later read falls
    // back to the default.
    if (filters.empty()) {
        work.exec_params0("DELETE FROM ingest_filters WHERE object_id = $1::uuid", object.id);
    } else {
        work.exec_params0("INSERT INTO ingest_filters (object_id, filters, logic) VALUES ($1::uuid, $2::jsonb, $3) ON "
                          "CONFLICT (object_id) DO UPDATE SET filters = EXCLUDED.filters, logic = EXCLUDED.logic, "
                          "updated_at = now()",
                          object.id, filters.dump(), logic);
    }
    work.commit();
    return {{"filters", filters}, {"logic", logic}};
}

nlohmann::json refresh_object(Services &services, RequestContext &ctx, ObjectKind kind) {
    const auto &workspace = ctx.current_workspace();
    DataObject object;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        object = load_object(read, kind, ctx.param("id"));
    }
    return {
        {"task_id", start_refresh(services, workspace.id, kind_name(kind), object.id, "manual", object.display_name)}};
}

} // namespace vantlock::api::foundry
