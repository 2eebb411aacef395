#pragma once

#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/series_model.hpp"

#include <pqxx/transaction>
#include <string>
#include <utility>
#include <vector>

namespace vantlock::api::foundry {

// An entity that keeps snapshots owns one hidden time series holding them: source {"type": "SNAPSHOT",
// "entity": <id>}, METRIC, aggregated, mapped to the entity by its key, one row per record and snapshot period
// (`_record` the key as text, `_date` the period), a "Snapshot date" column and a copy of each entity column,
// the number columns as its measures. Its facts are built like any series' facts.
bool is_snapshot_series(const StoredSeries &series);

// Copies the entity's rows into its snapshot series under `period` (the period's first day, YYYY-MM-DD),
// replacing what that period held: running it twice gives one copy. The series is made on first use (taking
// over the rows of the entity's older history table, which is then dropped) and follows the entity's columns:
// new ones are added, values of removed ones stay in older periods. Answers the series' id.
std::string write_snapshot(pqxx::work &work, const StoredEntity &entity, const std::string &period);

// Drops the snapshot series of an entity that is being deleted, with their tables.
void drop_snapshot_series(pqxx::work &work, const std::string &entity_id);

// The snapshot series whose facts are behind their rows, as (id, display name): their refresh is due.
std::vector<std::pair<std::string, std::string>> stale_snapshot_series(pqxx::transaction_base &tx);

} // namespace vantlock::api::foundry
