/*
 * Builds an in-memory picture of a workspace's entities, shown series, their columns and the
 * lookups between them, and answers hierarchy questions from it. load runs four queries in a fixed
 * order, because columns are attached to objects already read and lookups are kept only when both
 * their ends and both their columns were found. resolve_owners runs last, once every lookup is
 * known. Entities sit in a vector with an id-to-position map, and their types sit in a parallel
 * vector at the same positions. The other queries scan these vectors, so their answers follow
 * creation order.
 */
#include "modules/foundry/lookup_graph.hpp"

#include <algorithm>
#include <deque>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// True when the column's tag list holds `tag` as a whole string; a tag that only starts with it
// does not match.
bool has_tag(const ColumnSpec &column, std::string_view tag) {
    return std::find(column.tags.begin(), column.tags.end(), tag) != column.tags.end();
}

} // namespace

// Each query orders by creation time with id breaking ties, so rows created at the same moment
// still come out in one repeatable order.
LookupGraph LookupGraph::load(pqxx::transaction_base &tx) {
    LookupGraph graph;
    for (const auto &row : tx.exec("SELECT e.id, o.object_name, e.display_name, e.entity_type, e.row_count FROM "
                                   "entities e JOIN data_objects o ON o.id = e.id ORDER BY e.created_at, e.id")) {
        StoredEntity entity;
        entity.id = row[0].as<std::string>();
        entity.object_name = row[1].as<std::string>();
        entity.display_name = row[2].as<std::string>();
        entity.row_count = row[4].as<long long>();
        // The index records the position the entity is about to take, and m_entity_types gets its
        // type at that same position, so the two vectors stay aligned.
        graph.m_entity_index.emplace(entity.id, graph.m_entities.size());
        graph.m_entities.push_back(std::move(entity));
        graph.m_entity_types.push_back(row[3].as<std::string>());
    }
    // Hidden series (an entity's snapshot history) are no part of the hierarchy.
    std::map<std::string, std::size_t, std::less<>> series_index;
    for (const auto &row : tx.exec("SELECT s.id, o.object_name, s.display_name, s.source_file_type, s.row_count, "
                                   "coalesce(s.entity_id::text, ''), s.entity_mapping::text, s.metadata::text FROM "
                                   "series s JOIN data_objects o ON o.id = s.id WHERE NOT s.is_hidden ORDER BY "
                                   "s.created_at, s.id")) {
        StoredSeries series;
        series.id = row[0].as<std::string>();
        series.object_name = row[1].as<std::string>();
        series.display_name = row[2].as<std::string>();
        series.source_file_type = row[3].as<std::string>();
        series.row_count = row[4].as<long long>();
        series.entity_id = row[5].as<std::string>();
        // Each element of the parsed mapping becomes one pair; a key missing from an element gives
        // an empty string for that side.
        for (const auto &pair : nlohmann::json::parse(row[6].as<std::string>())) {
            series.mapping.push_back(
                {pair.value("entity_column", std::string()), pair.value("source_column", std::string())});
        }
        series.metadata = nlohmann::json::parse(row[7].as<std::string>());
        // Series positions are only needed while columns are attached, so this index is local;
        // later lookups by series id scan m_series instead.
        series_index.emplace(series.id, graph.m_series.size());
        graph.m_series.push_back(std::move(series));
    }
    // Formulas are only read for calculated columns: they are the only ones that have any.
    for (const auto &row : tx.exec("SELECT c.object_id, c.id, c.physical, c.name, c.display_name, c.data_type, "
                                   "c.date_format, c.tags::text, c.is_primary_key, c.is_calculated_field, "
                                   "CASE WHEN c.is_calculated_field THEN c.expression_blocks::text END "
                                   "FROM object_columns c ORDER BY c.object_id, c.position")) {
        const auto owner = row[0].as<std::string>();
        const auto entity = graph.m_entity_index.find(owner);
        const auto series = series_index.find(owner);
        // Columns of hidden series, and of any object not read above, are skipped.
        if (entity == graph.m_entity_index.end() && series == series_index.end()) {
            continue;
        }
        ColumnSpec column;
        column.column_id = row[1].as<std::string>();
        column.physical = row[2].as<std::string>();
        column.name = row[3].as<std::string>();
        column.display_name = row[4].as<std::string>();
        column.data_type = row[5].as<std::string>();
        if (!row[6].is_null()) {
            column.date_format = row[6].as<std::string>();
        }
        column.tags = nlohmann::json::parse(row[7].as<std::string>()).get<std::vector<std::string>>();
        column.is_primary_key = row[8].as<bool>();
        column.is_calculated_field = row[9].as<bool>();
        if (!row[10].is_null()) {
            column.expression_blocks = nlohmann::json::parse(row[10].as<std::string>());
        }
        // An id found among the entities wins; otherwise it is a series. Columns arrive ordered by
        // position, so each object's list keeps that order.
        auto &columns = entity != graph.m_entity_index.end() ? graph.m_entities[entity->second].columns
                                                             : graph.m_series[series->second].columns;
        columns.push_back(std::move(column));
    }
    for (const auto &row : tx.exec("SELECT id, source_entity, source_column, target_entity, target_column, "
                                   "display_type, inherit_owner FROM lookups ORDER BY created_at, id")) {
        Lookup lookup;
        lookup.id = row[0].as<std::string>();
        lookup.source_entity = row[1].as<std::string>();
        lookup.source_column = row[2].as<std::string>();
        lookup.target_entity = row[3].as<std::string>();
        lookup.target_column = row[4].as<std::string>();
        lookup.display_type = row[5].as<std::string>();
        lookup.inherit_owner = row[6].as<bool>();
        // A lookup whose entity or column is not in the picture is dropped, so every kept lookup
        // has two ends that entity() can resolve.
        const auto *source = graph.entity(lookup.source_entity);
        const auto *target = graph.entity(lookup.target_entity);
        if (source == nullptr || target == nullptr || source->column(lookup.source_column) == nullptr ||
            target->column(lookup.target_column) == nullptr) {
            continue;
        }
        const bool source_key = source->column(lookup.source_column)->is_primary_key;
        const bool target_key = target->column(lookup.target_column)->is_primary_key;
        // The target is the parent only when its column is a key and the source's is not; with
        // both or neither a key, the source is the parent. Example: orders.customer_id to
        // customers.id gives parent customers and child orders, and customers.id to
        // orders.customer_id gives the same.
        const bool target_parent = target_key && !source_key;
        lookup.parent = target_parent ? lookup.target_entity : lookup.source_entity;
        lookup.parent_column = target_parent ? lookup.target_column : lookup.source_column;
        lookup.child = target_parent ? lookup.source_entity : lookup.target_entity;
        lookup.child_column = target_parent ? lookup.source_column : lookup.target_column;
        graph.m_lookups.push_back(std::move(lookup));
    }
    // Owners are resolved over the complete lookup list, so this has to follow the last lookup
    // read.
    graph.resolve_owners();
    return graph;
}

const StoredEntity *LookupGraph::entity(std::string_view id) const {
    const auto found = m_entity_index.find(id);
    return found == m_entity_index.end() ? nullptr : &m_entities[found->second];
}

// A linear scan; if two entities share an object name, the one created first is returned.
const StoredEntity *LookupGraph::entity_named(std::string_view object_name) const {
    const auto found = std::find_if(m_entities.begin(), m_entities.end(),
                                    [&](const auto &entity) { return entity.object_name == object_name; });
    return found == m_entities.end() ? nullptr : &*found;
}

const StoredSeries *LookupGraph::find_series(std::string_view id) const {
    const auto found = std::find_if(m_series.begin(), m_series.end(), [&](const auto &s) { return s.id == id; });
    return found == m_series.end() ? nullptr : &*found;
}

std::vector<const StoredSeries *> LookupGraph::series_below(std::string_view entity_id) const {
    std::vector<const StoredSeries *> below;
    for (const auto &series : m_series) {
        // The entity check rejects a series whose entity_id is empty (coalesced from null) or
        // names no loaded entity; a series with no mapping pairs is left out as well.
        if (series.entity_id == entity_id && !series.mapping.empty() && entity(entity_id) != nullptr) {
            below.push_back(&series);
        }
    }
    return below;
}

const Lookup *LookupGraph::lookup(std::string_view id) const {
    const auto found = std::find_if(m_lookups.begin(), m_lookups.end(), [&](const auto &l) { return l.id == id; });
    return found == m_lookups.end() ? nullptr : &*found;
}

const std::string &LookupGraph::entity_type(std::string_view id) const {
    // A function-local static empty string lets an unknown id return a reference that stays valid
    // after the call.
    static const std::string none;
    const auto found = m_entity_index.find(id);
    return found == m_entity_index.end() ? none : m_entity_types[found->second];
}

std::vector<const Lookup *> LookupGraph::child_links(std::string_view entity_id) const {
    std::vector<const Lookup *> links;
    for (const auto &lookup : m_lookups) {
        if (lookup.parent == entity_id) {
            links.push_back(&lookup);
        }
    }
    return links;
}

std::vector<const Lookup *> LookupGraph::parent_links(std::string_view entity_id) const {
    std::vector<const Lookup *> links;
    for (const auto &lookup : m_lookups) {
        if (lookup.child == entity_id) {
            links.push_back(&lookup);
        }
    }
    return links;
}

std::vector<const Lookup *> LookupGraph::reading_links(std::string_view entity_id) const {
    std::vector<const Lookup *> links;
    // Only the first lookup to each entity at the other end is kept, so an entity linked twice to
    // the same entity is read over one lookup.
    const auto add = [&](const Lookup &lookup) {
        const auto &other = lookup.other(entity_id);
        if (std::none_of(links.begin(), links.end(),
                         [&](const auto *seen) { return seen->other(entity_id) == other; })) {
            links.push_back(&lookup);
        }
    };
    for (const auto &lookup : m_lookups) {
        if (lookup.source_entity == entity_id) {
            add(lookup);
        }
    }
    for (const auto &lookup : m_lookups) {
        // The second pass adds lookups where this entity is the target and the source is the
        // parent, that is, where the other side is its parent. Example: with A→B and B→A both
        // present, reading_links(A) keeps A→B in the first pass, and B→A, if taken here, names B
        // again and is skipped.
        if (lookup.target_entity == entity_id && lookup.parent == lookup.source_entity) {
            add(lookup);
        }
    }
    return links;
}

std::vector<RollupPath> LookupGraph::paths_below(std::string_view entity_id, std::size_t depth) const {
    std::vector<RollupPath> paths;
    // A breadth-first walk from a single empty path, so every path of n steps is produced before
    // any path of n+1.
    std::deque<RollupPath> open{RollupPath{}};
    while (!open.empty()) {
        auto path = std::move(open.front());
        open.pop_front();
        // A path that is already `depth` steps long is not extended; with depth 0 the empty start
        // path is dropped and nothing is returned.
        if (path.lookups.size() == depth) {
            continue;
        }
        // The conditional yields a temporary string in both branches, and binding it to a const
        // reference keeps it alive through the loop.
        const std::string &at = path.objects.empty() ? std::string(entity_id) : path.objects.back()->id;
        for (const auto *link : child_links(at)) {
            // Skipping the start entity and every object already on the path stops cycles from
            // looping. Example: with A→B and B→A as parent links, depth 3 from A gives only [B].
            const bool passed =
                link->child == entity_id || std::any_of(path.objects.begin(), path.objects.end(),
                                                        [&](const auto *object) { return object->id == link->child; });
            if (passed) {
                continue;
            }
            auto longer = path;
            longer.lookups.push_back(link);
            // entity() cannot return null here, because load kept only lookups whose two entities
            // exist.
            longer.objects.push_back(entity(link->child));
            // Each extended path is both answered and queued, so every path of up to `depth` steps
            // is in the result, not only the longest ones.
            paths.push_back(longer);
            open.push_back(std::move(longer));
        }
    }
    return paths;
}

void LookupGraph::resolve_owners() {
    std::set<std::string, std::less<>> owned;
    for (const auto &entity : m_entities) {
        // Entities with their own owner columns start as owned, with kind Columns and no depth
        // entry, so owner_depth reports 0 for them.
        if (!owner_columns(entity).empty()) {
            m_owners[entity.id] = {OwnerSource::Kind::Columns, "", ""};
            owned.insert(entity.id);
        }
    }
    // One round per step away from an owner column: an object takes the first inheriting lookup whose parent
    // had owners before this round began.
    for (std::size_t depth = 1;; ++depth) {
        // New reaches are gathered first and marked owned only after the scan, so an entity
        // reached in this round cannot pass owners on before the next round; this keeps depth
        // equal to the number of steps.
        std::vector<std::pair<std::string, OwnerSource>> reached;
        for (const auto &entity : m_entities) {
            if (owned.contains(entity.id)) {
                continue;
            }
            // parent_links come in lookup creation order, so among the parents owned before this
            // round, the first-created inheriting lookup wins.
            for (const auto *link : parent_links(entity.id)) {
                if (link->inherit_owner && owned.contains(link->parent)) {
                    reached.emplace_back(entity.id, OwnerSource{OwnerSource::Kind::Inherited, link->parent, link->id});
                    break;
                }
            }
        }
        // A round that reaches nothing ends the walk. Every other round reaches at least one new
        // entity, so there are at most as many rounds as entities.
        if (reached.empty()) {
            return;
        }
        for (auto &[id, source] : reached) {
            owned.insert(id);
            m_owners[id] = std::move(source);
            m_owner_depths[id] = depth;
        }
    }
}

const OwnerSource &LookupGraph::owner_source(std::string_view entity_id) const {
    // Unknown ids and entities without owners share one static default whose kind is None.
    static const OwnerSource none;
    const auto found = m_owners.find(entity_id);
    return found == m_owners.end() ? none : found->second;
}

std::size_t LookupGraph::owner_depth(std::string_view entity_id) const {
    const auto found = m_owner_depths.find(entity_id);
    return found == m_owner_depths.end() ? 0 : found->second;
}

std::vector<const ColumnSpec *> owner_columns(const StoredEntity &entity) {
    std::vector<const ColumnSpec *> columns;
    for (const auto &column : entity.columns) {
        if (has_tag(column, "owner")) {
            columns.push_back(&column);
        }
    }
    return columns;
}

// A date-tagged DATE column is returned at once; otherwise the first DATE column in position order
// is kept. A date-tagged column of another type is ignored.
const ColumnSpec *date_column(const StoredEntity &entity) {
    const ColumnSpec *first = nullptr;
    for (const auto &column : entity.columns) {
        if (column.data_type != "DATE") {
            continue;
        }
        if (has_tag(column, "date")) {
            return &column;
        }
        if (first == nullptr) {
            first = &column;
        }
    }
    return first;
}

const ColumnSpec &name_column(const StoredEntity &entity) {
    for (const auto &column : entity.columns) {
        if (has_tag(column, "primary_name")) {
            return column;
        }
    }
    // Without a primary_name tag, the key column names the record.
    return entity.key();
}

std::string type_word(const ColumnSpec &column) {
    // Percent is tested before the NUMBER check so that it takes precedence over it.
    if (column.percent()) {
        return "percent";
    }
    if (column.data_type == "NUMBER") {
        return "number";
    }
    return column.data_type == "DATE" ? "date" : "text";
}

} // namespace vantlock::api::foundry
