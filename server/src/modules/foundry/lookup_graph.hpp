#pragma once

#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/series_model.hpp"

#include <map>
#include <optional>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// One lookup, with the hierarchy direction read from the columns it joins: the side whose field is its
// entity's primary key is the parent (the source when both or neither are).
struct Lookup {
    std::string id;
    std::string source_entity;
    std::string source_column;
    std::string target_entity;
    std::string target_column;
    std::string display_type;
    bool inherit_owner = true;

    std::string parent;
    std::string parent_column;
    std::string child;
    std::string child_column;

    // The entity at the other end from `entity_id`, and the columns on each side as seen from it.
    bool touches(std::string_view entity_id) const { return source_entity == entity_id || target_entity == entity_id; }
    const std::string &other(std::string_view entity_id) const {
        return source_entity == entity_id ? target_entity : source_entity;
    }
    const std::string &column_of(std::string_view entity_id) const {
        return source_entity == entity_id ? source_column : target_column;
    }
};

// Where an object's record owners come from.
struct OwnerSource {
    enum class Kind { None, Columns, Inherited };
    Kind kind = Kind::None;
    std::string parent;    // Inherited: the object the owners come from
    std::string lookup_id; // Inherited: over this lookup
};

// A step down from an object to one of its children, and the walk of such steps from an entity.
struct RollupPath {
    std::vector<const Lookup *> lookups;
    std::vector<const StoredEntity *> objects; // the object reached by each step
};

// Every entity (with its columns), every lookup and every time series shown (with its columns) of a workspace,
// read in one go: the hierarchy is small, and its walks are simplest over a whole picture. A series mapped to
// an entity is that entity's child, one step below it, its rows belonging to the entity's records.
class LookupGraph {
public:
    static LookupGraph load(pqxx::transaction_base &tx);

    const std::vector<StoredEntity> &entities() const { return m_entities; }
    const std::vector<Lookup> &lookups() const { return m_lookups; }
    const std::vector<StoredSeries> &series() const { return m_series; }
    const StoredSeries *find_series(std::string_view id) const;
    // The series mapped to an entity, in the order they were created.
    std::vector<const StoredSeries *> series_below(std::string_view entity_id) const;
    const StoredEntity *entity(std::string_view id) const;
    const StoredEntity *entity_named(std::string_view object_name) const;
    const Lookup *lookup(std::string_view id) const;
    const std::string &entity_type(std::string_view id) const;

    // The lookups where `entity_id` is the parent (its children) and where it is the child (its parents), in
    // the order they were created.
    std::vector<const Lookup *> child_links(std::string_view entity_id) const;
    std::vector<const Lookup *> parent_links(std::string_view entity_id) const;

    // The lookups an entity reads single records of linked entities over, one per linked entity: those it is
    // the source of, then those whose other side is its parent. (Its children are many records per row: rollups
    // read those.)
    std::vector<const Lookup *> reading_links(std::string_view entity_id) const;

    // Every path from `entity_id` down to a child object, at most `depth` steps long, never passing an object
    // twice (the entity included): shorter paths first, then in lookup order.
    std::vector<RollupPath> paths_below(std::string_view entity_id, std::size_t depth) const;

    // Owners: an entity's own owner columns (tagged "owner"); an entity without any takes its owners over the
    // first inheriting lookup from a parent that has owners, nearest source first. Walking the parents breadth
    // first from the objects with owner columns makes the answer the same whatever the order of the questions,
    // and a cycle of inheriting lookups with no owner column on it gives no owners rather than a loop.
    const OwnerSource &owner_source(std::string_view entity_id) const;
    // How many inheriting lookups separate an object from the owner column its owners come from (0 for an
    // object with its own, or without any): a parent's is always below its heirs'.
    std::size_t owner_depth(std::string_view entity_id) const;

private:
    void resolve_owners();

    std::vector<StoredEntity> m_entities;
    std::vector<std::string> m_entity_types;
    std::vector<Lookup> m_lookups;
    std::vector<StoredSeries> m_series;
    std::map<std::string, std::size_t, std::less<>> m_entity_index;
    std::map<std::string, OwnerSource, std::less<>> m_owners;
    std::map<std::string, std::size_t, std::less<>> m_owner_depths;
};

// The columns tagged "owner".
std::vector<const ColumnSpec *> owner_columns(const StoredEntity &entity);
// The column giving a record its date (for "latest"): the first date-tagged DATE column, else the first DATE
// column; null when the object has none.
const ColumnSpec *date_column(const StoredEntity &entity);
// The column naming a record (tagged "primary_name"), else the key.
const ColumnSpec &name_column(const StoredEntity &entity);
// The word a message uses for a column's type: "text", "number", "percent" or "date".
std::string type_word(const ColumnSpec &column);

} // namespace vantlock::api::foundry
