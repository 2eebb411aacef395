#pragma once

#include "modules/foundry/entity_load.hpp"
#include "modules/foundry/series_model.hpp"

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction>
#include <string>
#include <vector>

namespace vantlock::api {
struct Services;
struct WorkspaceRef;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// Loads the staged rows of `file_id` into a series' table, within the caller's transaction: insert-only, each
// row with its primary date as `_date` and the entity record its mapped values match as `_record` (null when
// none does: such rows are kept and counted in `unmatched_count`), all in one INSERT ... SELECT. A row whose
// primary date is empty or not a date fails with its reason like a bad value. Marks the series' facts stale.
// 400 "invalid" when `fields` do not include the primary date column.
LoadResult load_series_rows(pqxx::work &work, const StoredSeries &series, const std::string &file_id,
                            const std::vector<LoadField> &fields, long long load_id, bool discard_failed,
                            const std::vector<std::string> &file_headers,
                            const std::function<void(const std::string &)> &write_failed);

// A sentence for the user about a series load that went through, with the rows that match no record yet.
std::string series_load_message(const LoadResult &result, long long unmatched, const std::string &entity_name);

// An append to a series, in a request or outside one (a watched source's scan, the sample data), for `user` of
// `workspace`: `request` as POST foundry/<id>/load-data/ takes it ({file_id, data [{id, selected}],
// discardFailedRows}). One transaction; queues the series' refresh. Answers {message, refresh_job, inserted,
// updated, failed, unmatched}. Throws ApiError as the request would.
nlohmann::json append_series_file(Services &services, const WorkspaceRef &workspace, long long user,
                                  const std::string &series_id, const nlohmann::json &request);

} // namespace vantlock::api::foundry
