#pragma once

#include "modules/foundry/entity_model.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/transaction_base>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

// What a formula reads beyond its own entity's row: columns of linked entities and rollups over linked records.
// The formula compiler asks; the lookup graph answers. Every expression answered reads the row being computed
// under the alias `t` (the entity's data table) and the joins added so far.
class FormulaLinks {
public:
    virtual ~FormulaLinks() = default;

    // A COLUMN_ITEM that is not one of the entity's own columns: {name, data_type, display_name}, where `name`
    // is "<linked object_name>.<column name>". Answers a scalar SQL expression giving that column's value for
    // the linked record of `t` (one record when several match), or nullopt when no lookup leads there.
    virtual std::optional<std::string> linked_column(const nlohmann::json &column_item) = 0;

    // A ROLLUP block's value {agg, column, path, label}: appends the aggregated join(s) it needs to `joins`
    // (each a complete "LEFT JOIN … ON …" clause over `t`) and answers the expression naming the aggregate.
    // Throws ApiError 400 with a message a person can act on when the path or the column no longer exists.
    virtual std::string rollup(const nlohmann::json &rollup, std::vector<std::string> &joins) = 0;
};

// The links of `entity` as the catalog holds them now.
std::unique_ptr<FormulaLinks> links_for(pqxx::transaction_base &tx, const StoredEntity &entity);

// The entities whose calculated columns read `object_id`, an entity or a time series (through a linked column
// or a rollup); their calculated columns are recomputed after it is re-loaded.
std::vector<std::string> entities_reading(pqxx::transaction_base &tx, const std::string &object_id);

// Rebuilds the record → owner map of an entity (from its owner columns, or inherited over a lookup).
void rebuild_owner_map(pqxx::work &work, const std::string &entity_id);

} // namespace vantlock::api::foundry
