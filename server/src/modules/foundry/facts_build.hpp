#pragma once

#include "modules/foundry/facts.hpp"
#include "modules/foundry/series_model.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/transaction>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

// What the facts of a series are built from, as its settings say now.
struct FactsPlan {
    std::vector<FactMeasure> measures;
    std::vector<std::string> values; // per measure: its value in a row of the data table `t`, as double precision
    // The columns whose text the sentiment of a row is scored from, in order; empty when the series has none.
    std::vector<const ColumnSpec *> sentiment_text;
    // Outcome series: the event columns over `t` (NULL when the series names no such column).
    bool events = false;
    std::string status;
    std::string stage;
    std::string type;
    std::string amount;
    // What a build records so the next one can tell whether it may add to the facts or must start over.
    nlohmann::json basis;
};

// Measures by source file type: METRIC and SURVEY their measure columns (SURVEY also the sentiment of its
// comment), OUTCOME its currency columns then its measure columns, TEXTUAL and ACTIVITY_HISTORY the sentiment
// then any measure columns. Only number columns count; at most 250 measures.
FactsPlan plan_facts(const StoredSeries &series);

// The refresh's "facts" step: brings facts."<object_name>" (and, for outcome series, events."<object_name>")
// up to the series' rows, then marks the facts current. Adds to them when only rows were appended or some
// rows were touched since the last build (the (record, period) keys of those rows are recomputed, with the
// all-records rows of their periods); otherwise, or when `rebuild`, builds new tables and swaps them in.
// Set-based throughout. Answers what it did, for the job result: {mode: "full" | "incremental" | "current",
// rows, keys, ms}.
nlohmann::json build_facts(pqxx::work &work, const std::string &series_id, bool rebuild = false);

// The statement that marks rows the facts already hold as changed, for the next build to recompute: an INSERT
// INTO fact_touches of the (record, day) keys of the rows `source` gives (a table, or the name of a WITH query,
// with _row, _record and _date). `series_id` is the SQL of the series' id ("$1::uuid"). Rows the facts do not
// hold yet are left out: the next build takes them anyway.
std::string touch_facts_sql(std::string_view series_id, std::string_view source);

} // namespace vantlock::api::foundry
