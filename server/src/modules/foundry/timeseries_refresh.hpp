#pragma once

#include <nlohmann/json.hpp>
#include <pqxx/transaction>
#include <string>

namespace vantlock::api::foundry {

class SentimentScorer;

// The steps a time series' refresh runs besides its calculated columns and facts (calculated.hpp,
// facts_build.hpp), each in the transaction the refresh gives it. Each step locks the series' catalog row before
// it touches the data table, as loads, clears and settings changes do, so they wait for each other instead of
// deadlocking.

// "count": the series' row_count from its data table.
void count_series_rows(pqxx::work &work, const std::string &series_id);

// "mapping": matches the rows to the records of the mapped entity: every row when the entity, its key column or
// the mapping changed since the rows were last matched, else only the rows not matched yet (a new entity record
// may match them). Rows the facts already hold that find a record are marked for the facts. An entity's
// snapshot series keeps the records its snapshots wrote. Answers {rows: "all" | "unmatched" | "kept", changed}.
nlohmann::json match_series_records(pqxx::work &work, const std::string &series_id);

// Rows a refresh scores at most; the rest are left to a further refresh, which the refresh queues.
inline constexpr long long kSentimentRowsPerRun = 200000;

// "sentiment": scores the rows not scored yet from the series' text columns (all rows again when those
// columns changed), in batches of rows read in `_row` order. Answers {scorer, scored, left}.
nlohmann::json score_series_sentiment(pqxx::work &work, const std::string &series_id, SentimentScorer &scorer,
                                      long long limit = kSentimentRowsPerRun);

} // namespace vantlock::api::foundry
