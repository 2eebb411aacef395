/*
 * HTTP handlers for a workspace's lookup hierarchy: the map of entities and series with the
 * lookups between them, the rollup sources an entity offers, a preview of a rollup over its first
 * parent records, queued rollup recomputes and owner rebuilds, and turning owner inheritance on or
 * off for a lookup. Each handler leases a connection to the workspace database, reads in a
 * transaction, loads the LookupGraph where it needs one, and answers JSON. The handlers that queue
 * a task close their transaction first, and set_owner_inheritance queues only after its commit.
 */
#include "modules/foundry/hierarchy.hpp"

#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/hierarchy_jobs.hpp"
#include "modules/foundry/lookup_graph.hpp"
#include "modules/foundry/rollup_query.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// The preview lists at most this many parent records, in key order, while its `parents` count
// covers every parent with a rollup value.
constexpr int kPreviewParents = 20;

// Where a node's owners come from, as the map shows it: absent (none), its own columns, or a parent's map
// with the records it gave owners to when it was last built.
std::optional<nlohmann::json> node_owner(const LookupGraph &graph, const StoredEntity &entity,
                                         const std::map<std::string, std::pair<std::string, long long>> &built) {
    // For inherited owners the record count is shown only when the stored map was built from the
    // current parent: a map built from parent A, after the source has moved to parent B, shows 0
    // records.
    const auto &source = graph.owner_source(entity.id);
    if (source.kind == OwnerSource::Kind::Columns) {
        auto names = nlohmann::json::array();
        for (const auto *column : owner_columns(entity)) {
            names.push_back(column->display_name);
        }
        return nlohmann::json{{"columns", names}};
    }
    if (source.kind == OwnerSource::Kind::Inherited) {
        const auto found = built.find(entity.id);
        const auto records = found != built.end() && found->second.first == source.parent ? found->second.second : 0;
        return nlohmann::json{{"inherited_from", source.parent}, {"records", records}};
    }
    return std::nullopt;
}

// The columns a rollup source offers, by column id.
nlohmann::json rollup_columns(const std::vector<ColumnSpec> &columns) {
    // Every column is offered, named by its column_id rather than its SQL name.
    auto offered = nlohmann::json::array();
    for (const auto &column : columns) {
        offered.push_back(
            {{"name", column.column_id}, {"label", column.display_name}, {"data_type", column.shown_type()}});
    }
    return offered;
}

// A failure keeps the shape of a successful preview, with no parents and no rows, so the caller
// can show the message in place.
nlohmann::json preview_failure(const std::string &message) {
    return {{"parents", 0}, {"rows", nlohmann::json::array()}, {"error", message}};
}

} // namespace

nlohmann::json hierarchy_map(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto graph = LookupGraph::load(read);
    std::map<std::string, std::pair<std::string, long long>> built;
    // Maps each object id to the parent its owner map was inherited from (an empty string when
    // none) and the records that build gave owners to.
    for (const auto &row : read.exec("SELECT object_id, coalesce(inherited_from::text, ''), records FROM owner_maps")) {
        built[row[0].as<std::string>()] = {row[1].as<std::string>(), row[2].as<long long>()};
    }
    auto nodes = nlohmann::json::array();
    for (const auto &entity : graph.entities()) {
        // Entities have no category; series nodes carry their source file type there instead, and
        // the two are told apart by `kind`.
        nlohmann::json node = {{"id", entity.id},     {"name", entity.display_name},
                               {"kind", "entity"},    {"entity_type", graph.entity_type(entity.id)},
                               {"category", nullptr}, {"rows", entity.row_count}};
        if (auto owner = node_owner(graph, entity, built)) {
            node["owner"] = std::move(*owner);
        }
        nodes.push_back(std::move(node));
    }
    auto edges = nlohmann::json::array();
    for (const auto &lookup : graph.lookups()) {
        // Edge keys are the display names of the joined columns on each side.
        edges.push_back({{"id", lookup.id},
                         {"parent", lookup.parent},
                         {"child", lookup.child},
                         {"kind", "entity"},
                         {"parent_key", graph.entity(lookup.parent)->column(lookup.parent_column)->display_name},
                         {"child_key", graph.entity(lookup.child)->column(lookup.child_column)->display_name},
                         {"inherit_owner", lookup.inherit_owner}});
    }
    // A series hangs below the entity it is mapped to, keyed by the mapping's first pair.
    for (const auto &series : graph.series()) {
        nodes.push_back({{"id", series.id},
                         {"name", series.display_name},
                         {"kind", "foundry"},
                         {"entity_type", nullptr},
                         {"category", series.source_file_type},
                         {"rows", series.row_count}});
        const auto *entity = graph.entity(series.entity_id);
        // A series whose entity is not in the graph, or whose mapping is empty, still appears as a
        // node but gets no edge.
        if (entity == nullptr || series.mapping.empty()) {
            continue;
        }
        const auto &pair = series.mapping.front();
        const auto *parent_key = entity->column(pair.entity_column);
        const auto *child_key = series.column_named(pair.source_column);
        // The edge takes the series id as its own id; a key column that cannot be found is shown
        // by its raw mapped name, and owners never flow into a series.
        edges.push_back({{"id", series.id},
                         {"parent", entity->id},
                         {"child", series.id},
                         {"kind", "foundry"},
                         {"parent_key", parent_key == nullptr ? pair.entity_column : parent_key->display_name},
                         {"child_key", child_key == nullptr ? pair.source_column : child_key->display_name},
                         {"inherit_owner", false}});
    }
    return {{"nodes", nodes}, {"edges", edges}};
}

nlohmann::json rollup_sources(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, ctx.param("id"));
    const auto graph = LookupGraph::load(read);
    auto sources = nlohmann::json::array();
    // Each path runs down lookups from the entity to at most kRollupDepth levels; its label joins
    // the display names of its objects, e.g. "Customers › Orders › Lines", and `path` lists the
    // lookup ids in the same order.
    for (const auto &path : graph.paths_below(entity.id, kRollupDepth)) {
        const auto &object = *path.objects.back();
        std::string label;
        for (const auto *step : path.objects) {
            label += (label.empty() ? "" : " › ") + step->display_name;
        }
        auto lookups = nlohmann::json::array();
        for (const auto *link : path.lookups) {
            lookups.push_back(link->id);
        }
        // An object with no date column offers null, so date-bound aggregations have nothing to
        // filter by.
        const auto *dated = date_column(object);
        sources.push_back({{"label", label},
                           {"path", lookups},
                           {"object", {{"kind", "entity"}, {"id", object.id}, {"name", object.display_name}}},
                           {"columns", rollup_columns(object.columns)},
                           {"date_column", dated == nullptr ? nlohmann::json() : nlohmann::json(dated->column_id)}});
    }
    // Its time series, one step down: their rows belong to its records, dated by their primary date.
    for (const auto *series : graph.series_below(entity.id)) {
        // A series source's path is the series id alone, one step below the entity.
        const auto *dated = series->column_named(series->roles().primary_date_column);
        sources.push_back({{"label", series->display_name},
                           {"path", nlohmann::json::array({series->id})},
                           {"object", {{"kind", "foundry"}, {"id", series->id}, {"name", series->display_name}}},
                           {"columns", rollup_columns(series->columns)},
                           {"date_column", dated == nullptr ? nlohmann::json() : nlohmann::json(dated->column_id)}});
    }
    return {{"sources", sources}, {"aggregations", kRollupAggregations}};
}

nlohmann::json rollup_preview(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, ctx.param("id"));
    const auto graph = LookupGraph::load(read);
    RollupSql rollup;
    try {
        // A rollup that cannot be built becomes a failure answer carrying its message instead of
        // an error response; other exceptions propagate.
        rollup = rollup_sql(graph, entity, read_rollup(body));
    } catch (const ApiError &error) {
        return preview_failure(error.message());
    }
    // The join is a LEFT JOIN, so parents with no rolled-up rows have a null key in it; this
    // filter keeps only parents that have a value.
    const auto from = " FROM " + entity.table() + " t " + rollup.join + " WHERE " + rollup.alias + ".k IS NOT NULL";
    const auto key = "t." + quoted_column(entity.key().physical);
    // The count uses the same FROM and WHERE as the listed rows, so it counts every parent that
    // has a value, while the list stops at kPreviewParents.
    const auto parents = read.exec1("SELECT count(*)" + from)[0].as<long long>();
    // Ordering json_agg by the row number keeps the key order of the inner query; coalesce turns
    // the null json_agg gives for no rows into an empty array, and to_jsonb keeps numbers and
    // dates typed.
    const auto rows =
        read.exec1("SELECT coalesce(json_agg(json_build_object('record', r.record, 'name', r.name, "
                   "'value', r.value) ORDER BY r.n), '[]')::text FROM (SELECT " +
                   key + "::text AS record, t." + quoted_column(name_column(entity).physical) +
                   "::text AS name, to_jsonb(" + rollup.value + ") AS value, row_number() OVER (ORDER BY " + key +
                   ") AS n" + from + " ORDER BY " + key + " LIMIT " + std::to_string(kPreviewParents) + ") r")[0]
            .as<std::string>();
    return {{"parents", parents}, {"rows", nlohmann::json::parse(rows)}, {"error", nullptr}};
}

nlohmann::json recompute_rollups(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    StoredEntity entity;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        // The entity is loaded in its own scope so the lease is returned before the task is
        // queued.
        entity = load_entity(read, ctx.param("id"));
    }
    return {{"task_id", queue_recompute(services, workspace.id, entity.id, entity.display_name, "Recompute rollups")},
            {"message", "The rollups of " + entity.display_name + " are being recomputed."}};
}

nlohmann::json inherit_owners(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    StoredEntity entity;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        // As for recompute, the connection is given back before the owner rebuild is queued.
        entity = load_entity(read, ctx.param("id"));
    }
    return {{"task_id", queue_owner_rebuild(services, workspace.id, entity.id, entity.display_name)},
            {"message", "The owner map of " + entity.display_name + " is being rebuilt."}};
}

nlohmann::json set_owner_inheritance(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto inherit = body.find("inherit_owner");
    // A missing or non-boolean flag is refused with a 400 naming the field.
    if (inherit == body.end() || !inherit->is_boolean()) {
        const auto text = "Say whether owners flow down this lookup (true or false).";
        throw ApiError(400, "invalid", text).with_field("inherit_owner", text);
    }
    const auto &workspace = ctx.current_workspace();
    const auto id = std::string(ctx.param("id"));
    bool inherits = false;
    std::optional<std::pair<std::string, std::string>> rebuild;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        // A malformed id is answered as a missing link before the query, so the ::uuid cast never
        // sees it; an UPDATE that returns no row also means no such lookup.
        if (!looks_like_uuid(id) ||
            work.exec_params("UPDATE lookups SET inherit_owner = $2 WHERE id = $1::uuid RETURNING id", id,
                             inherit->get<bool>())
                .empty()) {
            throw ApiError::not_found("link_missing", "There is no such link.");
        }
        // The graph is loaded inside the same transaction after the UPDATE, so it sees the new
        // flag.
        const auto graph = LookupGraph::load(work);
        const auto *link = graph.lookup(id);
        const auto &source = graph.owner_source(link->child);
        // Turning the flag on does not by itself make the child inherit: `inherits` says whether
        // the child's owner source is now this lookup.
        inherits = source.kind == OwnerSource::Kind::Inherited && source.lookup_id == id;
        // The rebuild is decided inside the transaction but queued only after the commit, so the
        // task reads the committed flag.
        if (owner_rebuild_due(work, graph, link->child)) {
            rebuild.emplace(link->child, graph.entity(link->child)->display_name);
        }
        work.commit();
    }
    // The answer repeats the flag as set, reports whether it took effect, and carries a task id
    // only when a rebuild was queued.
    nlohmann::json answer = {{"inherit_owner", inherit->get<bool>()}, {"inherits", inherits}};
    if (rebuild) {
        answer["task_id"] = queue_owner_rebuild(services, workspace.id, rebuild->first, rebuild->second);
    }
    return answer;
}

} // namespace vantlock::api::foundry
