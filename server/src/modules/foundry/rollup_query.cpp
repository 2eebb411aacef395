/*
 * Turns a ROLLUP block into SQL. read_rollup validates and normalises the JSON spec. rollup_sql
 * checks the spec against the current lookup graph and columns, then builds a grouped subquery
 * that is LEFT JOINed to the entity table aliased t. A one-step path naming a series takes the
 * series branch, which aggregates the series rows by their _record. Otherwise each lookup step
 * must lead from parent to a not-yet-visited child, and the children are joined as s1, s2 and so
 * on down to the source. The join alias is a hash of the rollup's defining parts.
 */
#include "modules/foundry/rollup_query.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {

namespace {

ApiError rollup_refused(const std::string &message) {
    return {400, "invalid_rollup", message};
}

// A short stable name for a rollup's join: a hash of what defines it.
std::string rollup_alias(const std::string &definition) {
    // The definition joins entity id, aggregation, column id and the series or lookup ids with
    // "|", so the same rollup always yields the same alias.
    return "rollup_" + hex64(fnv1a(definition));
}

// Matching falls through three stages: exact column id, then exact name, then display name
// compared trimmed and case-insensitively; within each stage the first column in order wins.
const ColumnSpec *rollup_column(const std::vector<ColumnSpec> &columns, const std::string &wanted) {
    const auto by_id =
        std::find_if(columns.begin(), columns.end(), [&](const auto &column) { return column.column_id == wanted; });
    if (by_id != columns.end()) {
        return &*by_id;
    }
    // Older blocks may name the column rather than its id.
    const auto named =
        std::find_if(columns.begin(), columns.end(), [&](const auto &column) { return column.name == wanted; });
    if (named != columns.end()) {
        return &*named;
    }
    const auto shown = std::find_if(columns.begin(), columns.end(), [&](const auto &column) {
        return iequals(trim(column.display_name), trim(wanted));
    });
    return shown == columns.end() ? nullptr : &*shown;
}

// The column a rollup aggregates, checked against the aggregation.
const ColumnSpec &rollup_checked_column(const std::vector<ColumnSpec> &columns, const RollupSpec &spec,
                                        const std::string &source_name) {
    const auto *column = rollup_column(columns, spec.column);
    if (column == nullptr) {
        throw rollup_refused("The column this rollup aggregates is no longer part of " + source_name +
                             "; pick it again in the rollup picker.");
    }
    // Only SUM and AVG demand a NUMBER column; COUNT, MIN, MAX and LATEST accept any type.
    if ((spec.agg == "SUM" || spec.agg == "AVG") && column->data_type != "NUMBER") {
        throw rollup_refused(spec.agg + " needs a numeric column; " + column->display_name + " is " +
                             type_word(*column) + ".");
    }
    return *column;
}

// The aggregate of `value` over a group of rows; LATEST orders them by `date`, newest first, then by `tie`.
std::string rollup_aggregate(const RollupSpec &spec, const std::string &value, const std::string &date,
                             const std::string &tie) {
    // LATEST takes element 1 of an array ordered newest date first, with ties broken by the row
    // key descending, and skips rows with no date; a group whose rows all lack a date yields null.
    if (spec.agg == "LATEST") {
        return "(array_agg(" + value + " ORDER BY " + date + " DESC, " + tie + " DESC) FILTER (WHERE " + date +
               " IS NOT NULL))[1]";
    }
    if (spec.agg == "COUNT") {
        // count(value) counts only the non-null values of the group.
        return "count(" + value + ")::numeric";
    }
    // SUM, AVG, MIN and MAX map to the lowercase SQL function of the same name, so MAX becomes
    // max(value).
    return ascii_lower(spec.agg) + "(" + value + ")";
}

RollupSql finish_rollup(const std::string &definition, const std::string &aggregate, const std::string &key,
                        const std::string &from, const std::string &parent_value, const RollupSpec &spec,
                        const ColumnSpec &column) {
    RollupSql sql;
    sql.alias = rollup_alias(definition);
    // Rows whose key is null are dropped before grouping, so they belong to no parent; a parent
    // with no matching group gets null from the LEFT JOIN.
    sql.join = "LEFT JOIN (SELECT " + key + " AS k, " + aggregate + " AS v FROM " + from + " WHERE " + key +
               " IS NOT NULL GROUP BY 1) " + sql.alias + " ON " + sql.alias + ".k = " + parent_value;
    sql.value = spec.agg == "COUNT" ? "coalesce(" + sql.alias + ".v, 0)" : sql.alias + ".v";
    sql.column = &column;
    return sql;
}

// A rollup over the rows of a time series mapped to the entity: each row belongs to the record it matched.
RollupSql series_rollup_sql(const StoredEntity &entity, const StoredSeries &series, const RollupSpec &spec) {
    // The series must still point at this entity and have a non-empty mapping; otherwise its rows
    // have no record to roll up to.
    if (series.entity_id != entity.id || series.mapping.empty()) {
        throw rollup_refused("The time series " + series.display_name + " is no longer mapped to " +
                             entity.display_name + "; add the rollup again from the rollup picker.");
    }
    const auto &column = rollup_checked_column(series.columns, spec, series.display_name);
    // Series rows are read through _date, _row and _record: _date orders LATEST, _row breaks ties,
    // and _record is the grouping key, matched against the entity key cast to text.
    const auto aggregate = rollup_aggregate(spec, "s1." + quoted_column(column.physical), "s1._date", "s1._row");
    return finish_rollup(entity.id + "|" + spec.agg + "|" + column.column_id + "|" + series.id, aggregate, "s1._record",
                         series.table() + " s1", "t." + quoted_column(entity.key().physical) + "::text", spec, column);
}

std::string in_alias(std::size_t step, const ColumnSpec &column) {
    return "s" + std::to_string(step) + "." + quoted_column(column.physical);
}

} // namespace

RollupSpec read_rollup(const nlohmann::json &value) {
    if (!value.is_object()) {
        throw rollup_refused("A rollup names an aggregation, a column and a path.");
    }
    RollupSpec spec;
    if (const auto agg = value.find("agg"); agg != value.end() && agg->is_string()) {
        spec.agg = std::string(trim(agg->get<std::string>()));
        std::transform(spec.agg.begin(), spec.agg.end(), spec.agg.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    if (std::find(kRollupAggregations.begin(), kRollupAggregations.end(), spec.agg) == kRollupAggregations.end()) {
        throw rollup_refused("Pick an aggregation: SUM, AVG, COUNT, MIN, MAX or LATEST.");
    }
    if (const auto column = value.find("column"); column != value.end() && column->is_string()) {
        spec.column = column->get<std::string>();
    }
    if (spec.column.empty()) {
        throw rollup_refused("Pick the column to aggregate.");
    }
    const auto path = value.find("path");
    if (path == value.end() || !path->is_array() || path->empty() || path->size() > kRollupDepth ||
        !std::all_of(path->begin(), path->end(), [](const auto &step) { return step.is_string(); })) {
        throw rollup_refused("A rollup follows one to three lookups down from its entity; pick the linked object "
                             "again.");
    }
    for (const auto &step : *path) {
        spec.path.push_back(step.get<std::string>());
    }
    return spec;
}

RollupSql rollup_sql(const LookupGraph &graph, const StoredEntity &entity, const RollupSpec &spec) {
    const auto *at = graph.entity(entity.id);
    if (at == nullptr) {
        throw rollup_refused("This entity no longer exists.");
    }
    // A one-step path is first tried as a series id; any longer path, or a single id that names no
    // series, is read as lookups.
    if (const auto *series = spec.path.size() == 1 ? graph.find_series(spec.path[0]) : nullptr) {
        return series_rollup_sql(*at, *series, spec);
    }
    std::vector<const StoredEntity *> passed{at};
    std::vector<const Lookup *> steps;
    for (const auto &id : spec.path) {
        const auto *link = graph.lookup(id);
        if (link == nullptr) {
            throw rollup_refused("This rollup follows a lookup that was removed; add the rollup again from the "
                                 "rollup picker.");
        }
        // Each lookup must touch the current entity and have it as parent, so the path only
        // descends. For example, path [L1, L2] from A needs L1 with parent A, and L2 with parent
        // at L1's other end.
        if (!link->touches(at->id)) {
            throw rollup_refused("This rollup's path no longer continues from " + at->display_name +
                                 "; add the rollup again from the rollup picker.");
        }
        const auto *child = graph.entity(link->other(at->id));
        if (link->parent != at->id) {
            throw rollup_refused("The lookup between " + at->display_name + " and " + child->display_name +
                                 " now makes " + at->display_name + " the child, so " + child->display_name +
                                 " is not below it; add the rollup again from the rollup picker.");
        }
        // passed starts with the rollup's own entity, so a path that returns to it or to any
        // earlier child is refused.
        if (std::find(passed.begin(), passed.end(), child) != passed.end()) {
            throw rollup_refused("This rollup's path comes back to " + child->display_name +
                                 ", which it already passed; pick a path that only goes down.");
        }
        steps.push_back(link);
        passed.push_back(child);
        at = child;
    }
    const auto &source = *at;
    const auto &column = rollup_checked_column(source.columns, spec, source.display_name);
    // The final object's date column orders LATEST; the other aggregations get an empty date text,
    // which rollup_aggregate never reads for them.
    const auto *dated = date_column(source);
    if (spec.agg == "LATEST" && dated == nullptr) {
        throw rollup_refused("LATEST needs a date column on " + source.display_name + ", and it has none.");
    }

    // The child rows along the path, the first step's child field giving the parent each row belongs to.
    const auto last = steps.size();
    const auto column_in = [&](std::size_t step, const std::string &entity_id, const std::string &column_id) {
        return in_alias(step, *graph.entity(entity_id)->column(column_id));
    };
    // The first step's child table is s1. Step i+1's child table, s(i+1), joins where its child
    // column equals step i's parent column on s(i). For two steps this gives s1 JOIN s2 ON
    // s2.<child column> = s1.<parent column>.
    std::string from = graph.entity(steps[0]->child)->table() + " s1";
    for (std::size_t i = 1; i < last; ++i) {
        const auto &link = *steps[i];
        from += " JOIN " + graph.entity(link.child)->table() + " s" + std::to_string(i + 1) + " ON " +
                column_in(i + 1, link.child, link.child_column) + " = " + column_in(i, link.parent, link.parent_column);
    }
    const auto aggregate =
        rollup_aggregate(spec, in_alias(last, column), dated == nullptr ? std::string() : in_alias(last, *dated),
                         in_alias(last, source.key()));
    // The grouping key is s1's child column, the field on the first child that points at the
    // parent; it is matched against the entity's parent column on t.
    const auto key = column_in(1, steps[0]->child, steps[0]->child_column);

    std::string definition = entity.id + "|" + spec.agg + "|" + column.column_id;
    for (const auto *link : steps) {
        definition += "|" + link->id;
    }
    const auto &parent_field = *graph.entity(entity.id)->column(steps[0]->parent_column);
    return finish_rollup(definition, aggregate, key, from, "t." + quoted_column(parent_field.physical), spec, column);
}

} // namespace vantlock::api::foundry
