/*
 * Loads a stored file's staged rows into a series' data table and runs that load as an append.
 * load_series_rows builds the record join from the series' entity mapping, hands the generic
 * load_rows an insert-only plan whose extra `_record` and `_date` columns come from that join and
 * the primary date, then updates the series' counts in the catalog. append_series_file locks the
 * series, opens a load, runs load_series_rows, counts the unmatched rows of that load, commits,
 * and then, outside the transaction, reports a refused load and queues the series' refresh.
 * series_load_message turns the counts into the sentence the caller returns.
 */
#include "modules/foundry/series_load.hpp"

#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/data_object.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/object_load.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

LoadResult load_series_rows(pqxx::work &work, const StoredSeries &series, const std::string &file_id,
                            const std::vector<LoadField> &fields, long long load_id, bool discard_failed,
                            const std::vector<std::string> &file_headers,
                            const std::function<void(const std::string &)> &write_failed) {
    // Gives the index in `fields` of the load field bound to `column`, matched by column id, or
    // `fields.size()` as a "not bound" sentinel that the callers compare against.
    const auto field_of = [&](const ColumnSpec &column) {
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const LoadField &field) {
            return field.column.column_id == column.column_id;
        });
        return found == fields.end() ? fields.size() : static_cast<std::size_t>(found - fields.begin());
    };
    const auto *date = series.column_named(series.roles().primary_date_column);
    // The sentinel covers two cases: the roles name no column of the series, or no field fills
    // that column. Either way the load is refused before any row is read. The message names the
    // role's raw value when the column is unknown and the column's display name otherwise.
    const auto date_field = date == nullptr ? fields.size() : field_of(*date);
    if (date_field == fields.size()) {
        const auto text = "The file has no column for the primary date \"" +
                          (date == nullptr ? series.roles().primary_date_column : date->display_name) +
                          "\"; map one to load rows.";
        throw ApiError(400, "invalid", text).with_field("data", text);
    }
    // A mapped column the file does not fill matches nothing.
    const auto joins = record_join_sql(work, series, "m", [&](const ColumnSpec &column) {
        // A typed NULL keeps the column's SQL type. pair_sql can then compare it in that type, and
        // it equals no entity key.
        const auto at = field_of(column);
        return at == fields.size() ? "NULL::" + column.sql_type() : load_value(at);
    });
    // `upsert = false` keeps the load insert-only. `_record` is the joined key, or a NULL text
    // when the series has no join. `_date` is the primary date's staged value cast to date. The
    // primary date is listed as required under the reason "Primary date".
    auto result = load_rows(work,
                            {.table = series.table(),
                             .staging = staging_table(file_id),
                             .fields = fields,
                             .load_id = load_id,
                             .discard_failed = discard_failed,
                             .upsert = false},
                            file_headers, write_failed,
                            {.required = {{date_field, "Primary date"}},
                             .extra = {{"_record", joins.empty() ? "NULL::text" : "m.record"},
                                       {"_date", load_value(date_field) + "::date"}},
                             .joins = joins});
    // A refused load leaves the catalog untouched. row_count grows by this load's inserts.
    // unmatched_count is recounted over every row of the table rather than incremented.
    if (!result.refused) {
        work.exec_params0("UPDATE series SET row_count = row_count + $2, unmatched_count = (SELECT count(*) FROM " +
                              series.table() +
                              " WHERE _record IS NULL), facts_stale = true, modified_on = now() WHERE id = $1::uuid",
                          series.id, result.inserted);
    }
    return result;
}

std::string series_load_message(const LoadResult &result, long long unmatched, const std::string &entity_name) {
    // For example, inserted 1, failed 2 and unmatched 1 for entity "Customer" gives "Loaded 1 row.
    // 2 rows failed validation and were left out. 1 row matches no Customer record yet; it is kept
    // and counted."
    const auto rows = [](long long n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); };
    std::string message = "Loaded " + rows(result.inserted) + ".";
    if (result.failed > 0) {
        message += " " + rows(result.failed) + " failed validation and " + (result.failed == 1 ? "was" : "were") +
                   " left out.";
    }
    if (unmatched > 0) {
        message += " " + rows(unmatched) + (unmatched == 1 ? " matches" : " match") + " no " + entity_name +
                   " record yet; " + (unmatched == 1 ? "it is" : "they are") + " kept and counted.";
    }
    return message;
}

nlohmann::json append_series_file(Services &services, const WorkspaceRef &workspace, long long user,
                                  const std::string &series_id, const nlohmann::json &request) {
    const auto &body = require_object(request);
    const auto file_id = file_id_of(body.value("file_id", nlohmann::json()));
    const auto discard = append_discards(body);
    FailedRows failed(services.config);
    LoadResult result;
    StoredSeries series;
    long long unmatched = 0;
    std::string entity_name;
    {
        // The lease and the transaction live in this block. The connection is returned, and an
        // uncommitted transaction is aborted, before refusal reporting and the refresh start
        // below.
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        // `lock = true` takes the series row FOR UPDATE. A second load of the same series
        // therefore waits here until this transaction ends.
        series = load_series(work, series_id, true);
        const auto headers = staged_headers(work, file_id, "file_id");
        const auto fields = read_append_fields(body, series.columns, headers);
        // The load id is written to each inserted row's `_load_id`. The unmatched count below uses
        // it to pick out only this load's rows.
        const auto load_id = new_load(work, series.id, "append", file_id, user);
        const auto started = std::chrono::steady_clock::now();
        result = load_series_rows(work, series, file_id, fields, load_id, discard, headers, failed.writer());
        if (!result.refused) {
            finish_load(work, load_id, result);
            // This counts only this load's rows without a record. The catalog's unmatched_count,
            // recounted in load_series_rows, covers the whole table.
            unmatched =
                work.exec_params1("SELECT count(*) FROM " + series.table() + " WHERE _record IS NULL AND _load_id = $1",
                                  load_id)[0]
                    .as<long long>();
            if (!series.entity_id.empty()) {
                entity_name = load_object(work, ObjectKind::Entity, series.entity_id).display_name;
            }
            // The commit comes before the log, so only committed loads are logged here.
            work.commit();
            log_load(workspace.id, "time series", series.object_name, result, started);
        }
    }
    if (result.refused) {
        // Runs after the block, when the uncommitted transaction is already gone.
        failed.refuse(services, workspace, user, series.object_name, result);
    }
    const auto job =
        start_refresh(services, workspace.id, kind_name(ObjectKind::Series), series.id, "append", series.display_name);
    return {{"message", series_load_message(result, unmatched, entity_name)},
            {"refresh_job", job},
            {"inserted", result.inserted},
            {"updated", result.updated},
            {"failed", result.failed},
            {"unmatched", unmatched}};
}

} // namespace vantlock::api::foundry
