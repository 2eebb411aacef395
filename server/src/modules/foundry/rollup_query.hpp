#pragma once

#include "modules/foundry/lookup_graph.hpp"

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// The aggregations a rollup offers, in the order the picker lists them.
inline constexpr std::array<std::string_view, 6> kRollupAggregations = {"SUM", "AVG", "COUNT", "MIN", "MAX", "LATEST"};
// How many lookups a rollup may follow down from its entity.
inline constexpr std::size_t kRollupDepth = 3;

// A ROLLUP block's value: the aggregate of `column` (a column id of the object the path ends at) over the
// records reached by following `path` (lookup ids, from the entity down), or over the rows of a time series
// mapped to the entity (`path` is then the series' id alone).
struct RollupSpec {
    std::string agg;
    std::string column;
    std::vector<std::string> path;
};

// Reads {agg, column, path}; ApiError 400 naming what is missing or malformed.
RollupSpec read_rollup(const nlohmann::json &value);

// A rollup as SQL over the entity's data table under the alias `t`: `join` is a LEFT JOIN of one row per
// parent record (its key, the aggregate) and `value` the expression reading the aggregate (0 for a COUNT of
// nothing, null for the others). The alias is derived from the rollup itself, so the same rollup always gives
// the same join text and two different ones never share an alias.
struct RollupSql {
    std::string alias;
    std::string join;
    std::string value;
    const ColumnSpec *column = nullptr; // the column aggregated
};

// Checks the rollup against the lookups and columns as they are now and builds its SQL. ApiError 400 with a
// message a person can act on when a lookup of the path was removed, no longer leads down, or passes an
// object twice; when the column is gone; when the aggregation does not fit the column.
RollupSql rollup_sql(const LookupGraph &graph, const StoredEntity &entity, const RollupSpec &spec);

} // namespace vantlock::api::foundry
