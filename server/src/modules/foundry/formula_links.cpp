/*
 * Answers the formula compiler's questions about linked columns and rollups from a LookupGraph
 * loaded from the catalog, and finds which entities' calculated columns read a given entity or
 * series. GraphLinks keeps its own graph and entity: linked_column builds a correlated subquery
 * over the lookup joining the two entities, and rollup hands the block to rollup_sql and collects
 * its join. entities_reading loads the graph once and checks every block of every calculated
 * column of each other entity with block_reads.
 */
#include "modules/foundry/formula_links.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"
#include "modules/foundry/lookup_graph.hpp"
#include "modules/foundry/owner_map.hpp"
#include "modules/foundry/rollup_query.hpp"

#include <algorithm>

namespace vantlock::api::foundry {

namespace {

// The column a linked COLUMN_ITEM names: its `name` first, else its display name in any case.
const ColumnSpec *named_column(const StoredEntity &entity, std::string_view name) {
    // An exact `name` match wins over a display-name match; display names are compared trimmed and
    // case-insensitively, and the first match in column order answers.
    const auto exact = std::find_if(entity.columns.begin(), entity.columns.end(),
                                    [&](const auto &column) { return column.name == name; });
    if (exact != entity.columns.end()) {
        return &*exact;
    }
    const auto shown = std::find_if(entity.columns.begin(), entity.columns.end(),
                                    [&](const auto &column) { return iequals(trim(column.display_name), trim(name)); });
    return shown == entity.columns.end() ? nullptr : &*shown;
}

class GraphLinks final : public FormulaLinks {
public:
    GraphLinks(LookupGraph graph, StoredEntity entity) : m_graph(std::move(graph)), m_entity(std::move(entity)) {}

    std::optional<std::string> linked_column(const nlohmann::json &column_item) override {
        // A missing or non-string name becomes an empty string, which has no dot and so answers
        // nullopt.
        const auto name = column_item.is_object() && column_item.value("name", nlohmann::json()).is_string()
                              ? column_item["name"].get<std::string>()
                              : std::string();
        // The split is at the first dot: "orders.total.net" asks the object "orders" for the
        // column "total.net".
        const auto dot = name.find('.');
        if (dot == std::string::npos) {
            return std::nullopt;
        }
        const auto *linked = m_graph.entity_named(name.substr(0, dot));
        // The entity's own object name is refused here, so a linked column always reads another
        // entity.
        if (linked == nullptr || linked->id == m_entity.id) {
            return std::nullopt;
        }
        // Only the first lookup, in reading_links order, that joins this entity to the linked one
        // is used; any others between the same pair are ignored.
        const auto links = m_graph.reading_links(m_entity.id);
        const auto found = std::find_if(links.begin(), links.end(),
                                        [&](const auto *link) { return link->other(m_entity.id) == linked->id; });
        const auto *link = found == links.end() ? nullptr : *found;
        const auto *own = m_graph.entity(m_entity.id);
        const auto *column = named_column(*linked, name.substr(dot + 1));
        if (link == nullptr || own == nullptr || column == nullptr) {
            return std::nullopt;
        }
        // Several linked records may match: the first by the linked table's key answers.
        return "(SELECT linked." + quoted_column(column->physical) + " FROM " + linked->table() +
               " linked WHERE linked." + quoted_column(linked->column(link->column_of(linked->id))->physical) +
               " = t." + quoted_column(own->column(link->column_of(own->id))->physical) + " ORDER BY linked." +
               quoted_column(linked->key().physical) + " LIMIT 1)";
    }

    std::string rollup(const nlohmann::json &rollup, std::vector<std::string> &joins) override {
        const auto sql = rollup_sql(m_graph, m_entity, read_rollup(rollup));
        // An identical join clause is added only once, so two rollups needing the same join share
        // it; the value expression is answered either way.
        if (std::find(joins.begin(), joins.end(), sql.join) == joins.end()) {
            joins.push_back(sql.join);
        }
        return sql.value;
    }

private:
    LookupGraph m_graph;
    StoredEntity m_entity;
};

// Whether a block of a formula reads the object `object_id` named `object_name` (over a linked column, along a
// rollup path, or over a time series' rows). A rollup whose path names a lookup or series that is gone reads
// anything: it is computed again on every change, so its column says why it can no longer be computed instead
// of keeping old values.
bool block_reads(const LookupGraph &graph, const nlohmann::json &block, const std::string &object_id,
                 const std::string &object_name) {
    // A block that is not an object or has no string type reads nothing.
    if (!block.is_object() || !block.value("type", nlohmann::json()).is_string()) {
        return false;
    }
    const auto type = block["type"].get<std::string>();
    const auto &value = block.value("value", nlohmann::json());
    if (type == "COLUMN_ITEM" && value.is_object() && value.value("name", nlohmann::json()).is_string()) {
        // The trailing dot keeps "orders2.amount" from matching an object named "orders".
        return value["name"].get<std::string>().starts_with(object_name + ".");
    }
    if (type == "ROLLUP" && value.is_object() && value.value("path", nlohmann::json()).is_array()) {
        return std::any_of(value["path"].begin(), value["path"].end(), [&](const auto &step) {
            // A step that is not a string counts as reading, like a step whose lookup or series is
            // gone.
            if (!step.is_string()) {
                return true;
            }
            const auto id = step.template get<std::string>();
            // A lookup step reads the object when it touches it; an id that is neither a lookup
            // nor a series reads anything; a series step reads only its own id.
            if (const auto *link = graph.lookup(id)) {
                return link->touches(object_id);
            }
            return graph.find_series(id) == nullptr || id == object_id;
        });
    }
    return false;
}

} // namespace

std::unique_ptr<FormulaLinks> links_for(pqxx::transaction_base &tx, const StoredEntity &entity) {
    return std::make_unique<GraphLinks>(LookupGraph::load(tx), entity);
}

std::vector<std::string> entities_reading(pqxx::transaction_base &tx, const std::string &object_id) {
    const auto graph = LookupGraph::load(tx);
    std::string object_name;
    // The id is looked up as an entity first, then as a series; an id found as neither leaves the
    // name empty and the answer empty.
    if (const auto *entity = graph.entity(object_id)) {
        object_name = entity->object_name;
    } else if (const auto *series = graph.find_series(object_id)) {
        object_name = series->object_name;
    }
    std::vector<std::string> reading;
    if (object_name.empty()) {
        return reading;
    }
    for (const auto &entity : graph.entities()) {
        // The object itself is skipped: its own calculated columns do not read it through a link.
        if (entity.id == object_id) {
            continue;
        }
        // An entity is listed once when any block of any calculated column reads the object;
        // columns whose blocks are not an array are passed over.
        const bool reads = std::any_of(entity.columns.begin(), entity.columns.end(), [&](const auto &column) {
            return column.is_calculated_field && column.expression_blocks.is_array() &&
                   std::any_of(column.expression_blocks.begin(), column.expression_blocks.end(),
                               [&](const auto &block) { return block_reads(graph, block, object_id, object_name); });
        });
        if (reads) {
            reading.push_back(entity.id);
        }
    }
    return reading;
}

void rebuild_owner_map(pqxx::work &work, const std::string &entity_id) {
    rebuild_owners(work, entity_id);
}

} // namespace vantlock::api::foundry
