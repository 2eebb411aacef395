/*
 * Serves the listing, creation and deletion of lookups between entities. create_lookup locks every
 * entity that a batch of mappings touches, checks each mapping against the catalog, then saves
 * each one and indexes the linked columns. delete_lookup removes one lookup. Both gather their
 * follow-up jobs in FollowUps inside the transaction, because readers and owner changes are read
 * from the database, but queue them only after the commit, once the block holding the connection
 * lease has ended. list_lookups answers from a single read transaction.
 */
#include "modules/foundry/lookups.hpp"

#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/hierarchy_jobs.hpp"
#include "modules/foundry/lookup_graph.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// The most mapping items one create request may carry; a larger batch is refused with 400 before
// any database work.
constexpr std::size_t kMaxMappings = 20;
// The display types a lookup may be stored with; display_type() brings request text into this form
// before it is checked against them.
constexpr std::array<std::string_view, 3> kDisplayTypes = {"MANY_TO_MANY", "ONE_TO_MANY", "ONE_TO_ONE"};

// The type a field shows: percent columns are numbers written as percentages.
std::string shown_type_of(const std::string &alias) {
    // The alias is pasted into SQL text; callers pass fixed table aliases such as "sc" and "tc".
    return "CASE WHEN " + alias + ".data_type = 'NUMBER' AND " + alias + ".date_format = 'percent' THEN 'PERCENT' " +
           "ELSE " + alias + ".data_type END";
}

std::string item_text(const nlohmann::json &item, std::string_view key) {
    const auto found = item.find(key);
    // A missing key or a non-string value gives an empty string, which the later checks treat as
    // nothing picked.
    return found != item.end() && found->is_string() ? std::string(trim(found->get<std::string>())) : std::string();
}

// "many-to-many" as well as MANY_TO_MANY: the wizard shows the one and sends the other.
std::string display_type(std::string text) {
    // An absent or blank relationship_type means MANY_TO_MANY.
    if (text.empty()) {
        return "MANY_TO_MANY";
    }
    // Upper-cases the text and turns hyphens into underscores: "one-to-many" becomes
    // "ONE_TO_MANY". Any other text only changes in these ways, and read_mapping then rejects it
    // against kDisplayTypes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c == '-' ? '_' : static_cast<char>(std::toupper(c)); });
    return text;
}

// An index on a column used for linking, unless one already leads with it (the primary key's, or an earlier
// lookup's). PostgreSQL names it, so no derived name can outgrow the identifier limit.
void index_link_column(pqxx::work &work, const StoredEntity &entity, const ColumnSpec &column) {
    // Looks for an index on the entity's table whose first key column (indkey[0]) is this column;
    // an index that holds the column only in a later position does not count.
    const bool indexed =
        work.exec_params1("SELECT EXISTS (SELECT 1 FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                          "AND a.attnum = i.indkey[0] WHERE i.indrelid = to_regclass($1) AND a.attname = $2)",
                          entity.table(), column.physical)[0]
            .as<bool>();
    if (!indexed) {
        // The column name is quoted and the index is left unnamed.
        work.exec0("CREATE INDEX ON " + entity.table() + " (" + quoted_column(column.physical) + ")");
    }
}

// A request's lookup, checked: the source column (of the request's entity) and the target entity and column.
struct WantedLookup {
    const ColumnSpec *source_column = nullptr;
    StoredEntity target;
    std::string target_column;
    std::string display_type;
};

// The entity each mapping item's target field belongs to ("" when it names no column of an entity). Every
// entity the request touches is then locked, in one order, before their columns are read: an edit that drops
// a column waits, and two requests linking the same pair both ways cannot deadlock.
std::vector<std::string> lock_targets(pqxx::work &work, const std::string &source_id, const nlohmann::json &mapping) {
    // The source is always locked, even when no item names a valid target.
    std::set<std::string> touched{source_id};
    std::vector<std::string> target_of(mapping.size());
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        const auto target_field = mapping[i].is_object() ? item_text(mapping[i], "target_field") : std::string();
        // Only text shaped like a UUID is looked up, since the ::uuid cast fails on anything else;
        // other items keep an empty target.
        if (!looks_like_uuid(target_field)) {
            continue;
        }
        const auto owner = work.exec_params(
            "SELECT c.object_id FROM object_columns c JOIN entities e ON e.id = c.object_id WHERE c.id = $1::uuid",
            target_field);
        // A column of a series, or an unknown column id, finds no row and leaves "" for that item.
        if (!owner.empty()) {
            target_of[i] = owner[0][0].as<std::string>();
            touched.insert(target_of[i]);
        }
    }
    // std::set iterates in sorted order, so every request takes its row locks in the same order
    // whatever the order of its mapping.
    for (const auto &id : touched) {
        work.exec_params("SELECT 1 FROM entities WHERE id = $1::uuid FOR UPDATE", id);
    }
    return target_of;
}

// Calculated values change with every refresh, and values only match within one kind.
void check_linkable(const ColumnSpec &source, const ColumnSpec &target, const std::string &at, FieldErrors &errors) {
    // Each calculated side gets its own error, under the field name of that side.
    for (const auto *column : {&source, &target}) {
        if (column->is_calculated_field) {
            errors.add(at + (column == &target ? ".target_field" : ".source_field"),
                       "\"" + column->display_name +
                           "\" is a calculated column; link loaded fields only (calculated values change with every "
                           "refresh).");
        }
    }
    // Only data_type is compared; per shown_type_of, a percent column is NUMBER underneath, so it
    // may link with a plain number column.
    if (source.data_type != target.data_type) {
        errors.add(at + ".target_field", "\"" + source.display_name + "\" holds " + type_word(source) +
                                             " values and \"" + target.display_name + "\" holds " + type_word(target) +
                                             " values; a lookup links text with text, numbers (or percents) with "
                                             "numbers and dates with dates.");
    }
}

// One mapping item checked against the catalog; nullopt (with its errors added) when it can't be linked.
std::optional<WantedLookup> read_mapping(pqxx::work &work, const nlohmann::json &item, const std::string &at,
                                         const StoredEntity &source, const std::string &target_id,
                                         const std::vector<WantedLookup> &wanted, FieldErrors &errors) {
    if (!item.is_object()) {
        errors.add(at, "Each mapping names a source field and a target field.");
        return std::nullopt;
    }
    // Errors are gathered, not thrown, so one request reports every bad item; a bad display type
    // or source field does not stop the target checks below.
    WantedLookup lookup;
    lookup.display_type = display_type(item_text(item, "relationship_type"));
    if (std::find(kDisplayTypes.begin(), kDisplayTypes.end(), lookup.display_type) == kDisplayTypes.end()) {
        errors.add(at + ".relationship_type", "The display type is MANY_TO_MANY, ONE_TO_MANY or ONE_TO_ONE.");
    }
    lookup.source_column = source.column(item_text(item, "source_field"));
    if (lookup.source_column == nullptr) {
        errors.add(at + ".source_field", "Pick a field of " + source.display_name + " to link from.");
    }
    // The target checks stop at the first problem: a link to itself, a second item for the same
    // target, or no target column.
    if (target_id == source.id) {
        errors.add(at + ".target_field", "An entity can't be linked to itself.");
        return std::nullopt;
    }
    // Items are compared only with those already accepted, so the first item for a target is kept
    // and each later one gets this error.
    if (std::any_of(wanted.begin(), wanted.end(), [&](const auto &w) { return w.target.id == target_id; })) {
        errors.add(at + ".target_field", "Link each entity only once per request.");
        return std::nullopt;
    }
    const ColumnSpec *target_column = nullptr;
    // An empty target_id means lock_targets found no entity for the field, so the target column
    // stays null and the next check fails.
    if (!target_id.empty()) {
        lookup.target = load_entity(work, target_id);
        lookup.target_column = item_text(item, "target_field");
        target_column = lookup.target.column(lookup.target_column);
    }
    if (target_column == nullptr) {
        errors.add(at + ".target_field", "Pick a field of the entity to link with.");
        return std::nullopt;
    }
    // This returns only after the target checks, so a missing source and a missing target are both
    // reported.
    if (lookup.source_column == nullptr) {
        return std::nullopt;
    }
    // Type checks run only when both columns are in hand; their errors are added, but the lookup
    // is still returned, and the caller's check of all errors decides.
    check_linkable(*lookup.source_column, *target_column, at, errors);
    return lookup;
}

// Stores a lookup, replacing the source's lookup to the same target in place: formulas name a lookup by its
// id, so they keep reading across it. Answers its id and what the person is told.
std::pair<std::string, std::string> save_lookup(pqxx::work &work, const StoredEntity &source,
                                                const WantedLookup &lookup) {
    // Both columns are present here: read_mapping returns a lookup only after finding its source
    // and target columns.
    const auto &target = lookup.target;
    const auto &target_column = *target.column(lookup.target_column);
    auto message = source.display_name + " → " + target.display_name + " linked on " +
                   lookup.source_column->display_name + " → " + target_column.display_name + ".";
    // The match uses this direction only; a lookup from the target back to the source is a
    // separate row and is left alone.
    const auto existing =
        work.exec_params("SELECT l.id, sc.display_name, tc.display_name FROM lookups l JOIN object_columns sc ON "
                         "sc.id = l.source_column JOIN object_columns tc ON tc.id = l.target_column WHERE "
                         "l.source_entity = $1::uuid AND l.target_entity = $2::uuid",
                         source.id, target.id);
    std::string id;
    if (existing.empty()) {
        id = work.exec_params1("INSERT INTO lookups (source_entity, source_column, target_entity, target_column, "
                               "display_type) VALUES ($1::uuid, $2::uuid, $3::uuid, $4::uuid, $5) RETURNING id",
                               source.id, lookup.source_column->column_id, target.id, target_column.column_id,
                               lookup.display_type)[0]
                 .as<std::string>();
    } else {
        // Updating the found row keeps its id, which formulas refer to; only its columns and
        // display type change, and the message names the columns it had before.
        id = existing[0][0].as<std::string>();
        work.exec_params0("UPDATE lookups SET source_column = $2::uuid, target_column = $3::uuid, display_type = $4 "
                          "WHERE id = $1::uuid",
                          id, lookup.source_column->column_id, target_column.column_id, lookup.display_type);
        message += " It replaces the lookup on " + existing[0][1].as<std::string>() + " → " +
                   existing[0][2].as<std::string>() + ".";
    }
    // Whichever branch ran, each linked column gets an index unless one already leads with it.
    index_link_column(work, source, *lookup.source_column);
    index_link_column(work, target, target_column);
    return {id, message};
}

// What has to follow a change of lookups, once it is committed: the entities whose formulas read across them
// are recomputed, and the owner maps of the objects that inherit (or did) are rebuilt.
struct FollowUps {
    // Each list holds an entity at most once, in the order it was first added.
    std::vector<std::pair<std::string, std::string>> recompute;      // id, name
    std::vector<std::pair<std::string, std::string>> owner_rebuilds; // id, name

    void add_readers(pqxx::work &work, const LookupGraph &graph, const std::string &entity_id) {
        // Ids already listed are skipped, so calling this for the same entity once per mapping
        // item adds it only once.
        for (const auto &id : entities_reading(work, entity_id)) {
            if (std::none_of(recompute.begin(), recompute.end(), [&](const auto &seen) { return seen.first == id; })) {
                recompute.emplace_back(id, graph.entity(id)->display_name);
            }
        }
    }

    // Read after the change.
    void add_owner_sides(pqxx::work &work, const std::string &source, const std::string &target) {
        // A fresh graph is loaded on every call, so owner_rebuild_due sees the lookups as they
        // stand after this transaction's change.
        const auto graph = LookupGraph::load(work);
        for (const auto &id : {source, target}) {
            const bool listed = std::any_of(owner_rebuilds.begin(), owner_rebuilds.end(),
                                            [&](const auto &seen) { return seen.first == id; });
            if (!listed && owner_rebuild_due(work, graph, id)) {
                owner_rebuilds.emplace_back(id, graph.entity(id)->display_name);
            }
        }
    }

    void queue(Services &services, const std::string &workspace_id) const {
        // Owner rebuilds are queued before the recomputes.
        for (const auto &[id, name] : owner_rebuilds) {
            queue_owner_rebuild(services, workspace_id, id, name);
        }
        for (const auto &[id, name] : recompute) {
            queue_recompute(services, workspace_id, id, name, "Recompute calculated columns");
        }
    }
};

} // namespace

nlohmann::json list_lookups(Services &services, RequestContext &ctx) {
    // A read-only transaction is enough, since nothing here writes.
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, ctx.param("id"));
    const auto field = [](const std::string &alias) {
        return "json_build_object('columnId', " + alias + ".id, 'name', " + alias + ".name, 'displayName', " + alias +
               ".display_name, 'dataType', " + shown_type_of(alias) + ")";
    };
    // One query builds the whole answer as JSON text: every other entity, sorted by lower-cased
    // display name with id breaking ties, and every lookup this entity is the source of, in
    // creation order. coalesce turns an empty aggregate into [] rather than null.
    auto answer = nlohmann::json::parse(
        read.exec_params1(
                "SELECT json_build_object('mapToEntities', (SELECT coalesce(json_agg(json_build_object('entityId', "
                "e.id, 'entityDisplayName', e.display_name) ORDER BY lower(e.display_name), e.id), '[]') FROM "
                "entities e WHERE e.id <> $1::uuid), 'lookupData', (SELECT coalesce(json_agg(json_build_object('id', "
                "l.id, 'targetEntityId', l.target_entity, 'targetEntityDisplayName', te.display_name, "
                "'sourceField', " +
                    field("sc") + ", 'targetField', " + field("tc") +
                    ", 'displayType', l.display_type, 'inheritOwner', l.inherit_owner) ORDER BY l.created_at, l.id), "
                    "'[]') FROM lookups l JOIN entities te ON te.id = l.target_entity JOIN object_columns sc ON "
                    "sc.id = l.source_column JOIN object_columns tc ON tc.id = l.target_column WHERE "
                    "l.source_entity = $1::uuid))::text",
                entity.id)[0]
            .as<std::string>());
    // The entities whose columns a formula of this one can read (one record each): the formula builder lists
    // their columns as "<objectName>.<column name>".
    const auto graph = LookupGraph::load(read);
    auto linked = nlohmann::json::array();
    // reading_links also takes lookups where this entity is the target and the source is its
    // parent, so linkedEntities can name entities that lookupData, which lists only lookups this
    // entity is the source of, leaves out.
    for (const auto *link : graph.reading_links(entity.id)) {
        const auto &other = *graph.entity(link->other(entity.id));
        linked.push_back({{"entityId", other.id},
                          {"entityDisplayName", other.display_name},
                          {"objectName", other.object_name},
                          {"lookupId", link->id}});
    }
    answer["linkedEntities"] = std::move(linked);
    return answer;
}

nlohmann::json create_lookup(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    const auto mapping = body.find("mapping");
    // An empty array is refused just like a missing one.
    if (mapping == body.end() || !mapping->is_array() || mapping->empty()) {
        const auto text = "Pick a field of each entity to link.";
        throw ApiError(400, "invalid", text).with_field("mapping", text);
    }
    if (mapping->size() > kMaxMappings) {
        const auto text = "Create at most " + std::to_string(kMaxMappings) + " lookups at once.";
        throw ApiError(400, "invalid", text).with_field("mapping", text);
    }
    const auto &workspace = ctx.current_workspace();
    const auto source_id = std::string(ctx.param("id"));
    FollowUps follow_ups;
    std::vector<std::string> messages;
    nlohmann::json ids = nlohmann::json::array();
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        // The source is read once before any lock, and that result is dropped; it is read again
        // after lock_targets, so the columns used are those read while its row is locked.
        load_entity(work, source_id);
        const auto target_of = lock_targets(work, source_id, *mapping);
        const auto source = load_entity(work, source_id);
        FieldErrors errors;
        std::vector<WantedLookup> wanted;
        // Each item's errors are filed under "mapping.<i>". Because `wanted` grows as items pass,
        // read_mapping can refuse a second item for the same target.
        for (std::size_t i = 0; i < mapping->size(); ++i) {
            if (auto lookup = read_mapping(work, (*mapping)[i], "mapping." + std::to_string(i), source, target_of[i],
                                           wanted, errors)) {
                wanted.push_back(std::move(*lookup));
            }
        }
        // The errors of all items are checked together here, and the saves below run only when
        // every item passed.
        errors.check();
        for (const auto &lookup : wanted) {
            auto [id, message] = save_lookup(work, source, lookup);
            ids.push_back(id);
            messages.push_back(std::move(message));
        }
        // The graph is loaded after the saves, so readers are found across the new or changed
        // lookups.
        const auto graph = LookupGraph::load(work);
        for (const auto &lookup : wanted) {
            // The source comes up once per item and add_readers lists it once. add_owner_sides
            // loads the graph again for each item.
            follow_ups.add_readers(work, graph, source.id);
            follow_ups.add_readers(work, graph, lookup.target.id);
            follow_ups.add_owner_sides(work, source.id, lookup.target.id);
        }
        work.commit();
    }
    // Jobs are queued only after the block has ended, when the work is committed and the lease is
    // returned.
    follow_ups.queue(services, workspace.id);
    std::string message;
    for (const auto &text : messages) {
        // The messages are joined with single spaces, in mapping order.
        message += (message.empty() ? "" : " ") + text;
    }
    return {{"message", message}, {"ids", ids}};
}

nlohmann::json delete_lookup(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    const auto lookup_id = std::string(ctx.param("lookup"));
    FollowUps follow_ups;
    std::string message;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        const auto source = load_entity(work, ctx.param("id"), true);
        // A lookup id that is not shaped like a UUID counts as missing without a query, since the
        // ::uuid cast would fail on it. The source_entity condition also makes a lookup from
        // another entity count as missing.
        const auto found =
            looks_like_uuid(lookup_id)
                ? work.exec_params("SELECT l.target_entity, te.display_name FROM lookups l JOIN entities te ON te.id = "
                                   "l.target_entity WHERE l.id = $1::uuid AND l.source_entity = $2::uuid",
                                   lookup_id, source.id)
                : pqxx::result();
        if (found.empty()) {
            throw ApiError::not_found("lookup_missing", "There is no such lookup.");
        }
        const auto target_id = found[0][0].as<std::string>();
        // Who reads across the lookup is known only while it exists.
        const auto graph = LookupGraph::load(work);
        follow_ups.add_readers(work, graph, source.id);
        follow_ups.add_readers(work, graph, target_id);
        // Owner sides are read after the delete, so owner_rebuild_due sees the graph without this
        // lookup.
        work.exec_params0("DELETE FROM lookups WHERE id = $1::uuid", lookup_id);
        follow_ups.add_owner_sides(work, source.id, target_id);
        work.commit();
        // The target's display name used here was read before the delete.
        message = "The lookup " + source.display_name + " → " + found[0][1].as<std::string>() + " was removed.";
    }
    follow_ups.queue(services, workspace.id);
    return {{"message", message}};
}

} // namespace vantlock::api::foundry
