/*
 * Builds the workspace's pipeline status in two reads and merges them by object id. The first
 * reads the object rows, with their source, snapshot and watch time, from the workspace database.
 * The second reads the newest refresh job and watch-scan job of each object from the control
 * database's queue. Time series also get a training status, derived from their facts_stale flag
 * and whether their refresh is pending or running. save_sync_settings validates an object's sync
 * schedule and stores it.
 */
#include "modules/foundry/pipeline_status.hpp"

#include "app/config.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/watch.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// The queue's states as the front-end names them.
constexpr const char *kJobStatusSql = "CASE j.status WHEN 'queued' THEN 'PENDING' WHEN 'running' THEN 'STARTED' "
                                      "WHEN 'done' THEN 'SUCCESS' ELSE 'FAILURE' END";

} // namespace

std::string utc_text_sql(std::string_view expression) {
    // The expression is parenthesised before AT TIME ZONE so a compound expression converts as a
    // whole; a null input yields null text.
    return "to_char((" + std::string(expression) + ") AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

nlohmann::json pipeline_status(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    auto objects = nlohmann::json::object();
    auto ids = nlohmann::json::array();
    std::map<std::string, bool> series_stale; // series id → facts_stale
    {
        // This lease and transaction are scoped to the block, so the workspace connection is
        // released before the control database is leased below.
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        // Entities and series alike; a series keeps no snapshots.
        const auto rows = read.exec(
            "SELECT o.id::text, o.kind = 'series', coalesce(s.facts_stale, false), json_build_object('kind', CASE "
            "o.kind WHEN 'series' THEN 'foundry' ELSE 'entity' END, 'sync', NULL, 'refresh', NULL, "
            "'source', coalesce(coalesce(e.source, s.source) ->> 'type', 'USER'), 'last_synced_on', " +
            utc_text_sql("w.last_synced_on") +
            ", 'sync_frequency', o.sync_frequency, 'snapshot', json_build_object('enabled', "
            "coalesce(e.is_snapshot_enabled, "
            "false), 'last_snapshot', e.last_snapshot_on, 'next_snapshot', "
            "entity_next_snapshot(coalesce(e.is_snapshot_enabled, false), e.snapshot_frequency, "
            "e.last_snapshot_on)))::text "
            "FROM data_objects o LEFT JOIN entities e ON e.id = o.id LEFT JOIN series s ON s.id = o.id "
            "LEFT JOIN object_watches w ON w.object_id = o.id WHERE e.id IS NOT NULL OR s.id IS NOT NULL");
        for (const auto &row : rows) {
            const auto id = row[0].as<std::string>();
            // Each object starts with sync and refresh null; the job query below overwrites them
            // only where a job row exists.
            objects[id] = nlohmann::json::parse(row[3].as<std::string>());
            ids.push_back(id);
            if (row[1].as<bool>()) {
                series_stale[id] = row[2].as<bool>();
            }
        }
    }
    // With no objects there is nothing to look up in the queue, so the control database is never
    // leased.
    if (ids.empty()) {
        return {{"objects", std::move(objects)}};
    }
    // The jobs live in the control database: the newest of each kind per object, one index read each.
    auto lease = services.pools.lease(services.config.control_database);
    pqxx::read_transaction read(*lease);
    // The ids go in as one JSON array ($2) and are unnested, then crossed with the two job kinds
    // ($3 refresh, $4 watch scan). The lateral subquery takes the newest job for each pair, and a
    // pair with no job yields no row.
    const auto rows = read.exec_params(
        "SELECT o.id, k.kind = $3, json_build_object('status', " + std::string(kJobStatusSql) +
            ", 'action', j.reason, 'error', j.error, 'created', " + utc_text_sql("j.created_at") + ", 'done', " +
            utc_text_sql("j.finished_at") +
            ")::text "
            "FROM jsonb_array_elements_text($2::jsonb) AS o (id) CROSS JOIN (VALUES ($3), ($4)) AS k (kind) "
            "CROSS JOIN LATERAL (SELECT * FROM jobs WHERE workspace = $1 AND kind = k.kind AND object_id = o.id "
            "                    ORDER BY created_at DESC LIMIT 1) j",
        workspace.id, ids.dump(), std::string(kRefreshJob), std::string(kWatchScanJob));
    for (const auto &row : rows) {
        auto job = nlohmann::json::parse(row[2].as<std::string>());
        auto &object = objects[row[0].as<std::string>()];
        // Column 1 is true for the refresh kind: a refresh keeps the whole job object, while a
        // watch scan becomes sync with only status, error and created.
        if (row[1].as<bool>()) {
            object["refresh"] = std::move(job);
        } else {
            object["sync"] = {{"status", job["status"]}, {"error", job["error"]}, {"created", job["created"]}};
        }
    }
    for (const auto &[id, stale] : series_stale) {
        auto &object = objects[id];
        // refresh is still null unless a refresh job was found above, so a series with no refresh
        // job counts as not refreshing.
        const auto &refresh = object["refresh"];
        const bool refreshing =
            refresh.is_object() && (refresh["status"] == "PENDING" || refresh["status"] == "STARTED");
        object["training_status"] = training_status_of(stale, refreshing);
    }
    return {{"objects", std::move(objects)}};
}

std::string training_status_of(bool facts_stale, bool refreshing) {
    if (refreshing) {
        return "IN_PROGRESS";
    }
    return facts_stale ? "NOT_TRAINED" : "TRAINED";
}

nlohmann::json save_sync_settings(Services &services, RequestContext &ctx, ObjectKind kind) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    auto frequency = text_field(body, "sync_frequency", "Sync schedule", 10, errors);
    // Upper-cased byte by byte in ASCII only, so "weekly" becomes WEEKLY before the allowed-value
    // check.
    for (auto &c : frequency) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    // The allowed-value check runs only when no error was recorded yet, so the field never gets
    // two messages.
    if (errors.empty() && frequency != "OFF" && frequency != "HOURLY" && frequency != "DAILY" &&
        frequency != "WEEKLY") {
        errors.add("sync_frequency", "Sync schedule must be OFF, HOURLY, DAILY or WEEKLY.");
    }
    errors.check();
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::work work(*lease);
    // The object is resolved for the given kind before the update, and the update then uses the id
    // it returns.
    const auto object = load_object(work, kind, ctx.param("id"));
    work.exec_params0("UPDATE data_objects SET sync_frequency = $2 WHERE id = $1::uuid", object.id, frequency);
    work.commit();
    return {{"sync_frequency", frequency}};
}

} // namespace vantlock::api::foundry
