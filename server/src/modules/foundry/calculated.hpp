#pragma once

#include "modules/foundry/entity_model.hpp"

#include <pqxx/transaction>
#include <string>

namespace vantlock::api::foundry {

// SUMMARIZE values made in one refresh at most; the records left are summarised by the next refreshes.
inline constexpr long long kSummariesPerRun = 2000;

struct CalculatedOutcome {
    int computed = 0;             // calculated columns that got their values
    int failed = 0;               // columns left empty, each with its `formula_error`
    long long rows_changed = 0;   // records whose values changed
    long long summaries_left = 0; // records still waiting for their SUMMARIZE value
};

// Computes every calculated column of an entity into its data table (the refresh's "calculated" step): one
// UPDATE per layer of columns (columns reading other calculated columns come after them), writing only the
// records whose value changed. A column that cannot be computed (a rollup through a lookup since removed, a
// value out of range) is emptied and keeps why in object_columns.formula_error; the other columns go on.
CalculatedOutcome compute_calculated_columns(pqxx::work &work, const std::string &entity_id);

// The same for a time series, whose rows are keyed by `_row` and whose formulas read their own row. Rows the
// facts already hold whose values change are marked for the next facts build.
CalculatedOutcome compute_series_calculated(pqxx::work &work, const std::string &series_id);

// Checks the formulas of an entity about to be saved (its columns in the order of the request, physical names
// given). A formula that does not compile is refused as ApiError 400 "invalid" under
// "columns.<i>.expression_blocks". A formula saved unchanged since `before` may read a linked column or a
// rollup that no longer resolves: the refresh reports that in its `formula_error` rather than blocking the save.
void check_formulas(pqxx::transaction_base &tx, const StoredEntity &entity, const StoredEntity *before);

} // namespace vantlock::api::foundry
