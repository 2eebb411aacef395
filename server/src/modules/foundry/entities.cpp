/*
 * HTTP handlers for entities, which are keyed tables whose rows live in a data table named after
 * object_name. Each handler leases a connection to the current workspace's database and loads the
 * entity, locking it for writes. It then changes the catalog rows and the data table in one
 * transaction, and queues follow-up jobs (refresh, recompute, owner rebuild) only after the
 * transaction block ends. Loads read the headers of a staged upload, map them to columns and copy
 * rows with load_rows. When load_rows refuses a load, the work is dropped uncommitted and the
 * refusal is reported through FailedRows outside the transaction.
 */
#include "modules/foundry/entities.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"
#include "modules/ds_services/data_version.hpp"
#include "modules/foundry/calculated.hpp"
#include "modules/foundry/data_object.hpp"
#include "modules/foundry/entity_load.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/hierarchy_jobs.hpp"
#include "modules/foundry/object_append.hpp"
#include "modules/foundry/object_columns.hpp"
#include "modules/foundry/object_load.hpp"
#include "modules/foundry/object_table.hpp"
#include "modules/foundry/series.hpp"
#include "modules/foundry/snapshot_series.hpp"
#include "tenancy/workspace_directory.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// The most records one search answers.
constexpr int kFoundRecords = 50;

// The summary of every entity, or of one, as the list shows it (the detail adds columns and snapshots).
const std::string kEntitySelect =
    "SELECT json_build_object('id', e.id, 'display_name', e.display_name, 'object_name', o.object_name, "
    "'entity_name', e.entity_name, 'description', e.description, 'entity_type', e.entity_type, "
    "'is_snapshot_enabled', e.is_snapshot_enabled, 'snapshot_frequency', e.snapshot_frequency, "
    "'source', e.source, 'row_count', e.row_count, "
    "'lookup_count', (SELECT count(*) FROM lookups l WHERE l.source_entity = e.id), "
    "'user', CASE WHEN u.id IS NULL THEN NULL ELSE json_build_object('name', coalesce(nullif(btrim(u.first_name || "
    "' ' || u.last_name), ''), u.email)) END, "
    "'modified_on', e.modified_on, 'created_at', e.created_at, 'last_snapshot_on', e.last_snapshot_on, "
    "'next_snapshot_on', entity_next_snapshot(e.is_snapshot_enabled, e.snapshot_frequency, e.last_snapshot_on))::text "
    "FROM entities e JOIN data_objects o ON o.id = e.id LEFT JOIN users u ON u.id = e.created_by ";

std::string database(RequestContext &ctx) {
    return ctx.current_workspace().database;
}

std::string entity_id(RequestContext &ctx) {
    return std::string(ctx.param("id"));
}

nlohmann::json change_answer(const std::string &id, const std::string &message, const std::string &refresh_job) {
    return {{"id", id}, {"message", message}, {"refresh_job", refresh_job}};
}

// Refuses a delete that other objects still depend on, with 409 "in_use" and the text given.
ApiError in_use(const std::string &what) {
    return {409, "in_use", what};
}

} // namespace

nlohmann::json list_entities(Services &services, RequestContext &ctx) {
    // An empty search matches every entity through the `$1 = ''` test in the query.
    const auto search = std::string(trim(ctx.query.get("search").value_or("")));
    auto lease = services.pools.lease(database(ctx));
    pqxx::nontransaction read(*lease);
    auto list = nlohmann::json::array();
    // Case-insensitive substring match over display name, object name and description joined with
    // spaces. Sorting by created_at then id keeps the order stable when creation times tie.
    for (const auto &row : read.exec_params(
             kEntitySelect + "WHERE $1 = '' OR strpos(lower(e.display_name || ' ' || o.object_name || ' ' || "
                             "e.description), lower($1)) > 0 ORDER BY e.created_at, e.id",
             search)) {
        list.push_back(nlohmann::json::parse(row[0].as<std::string>()));
    }
    return list;
}

nlohmann::json get_entity(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    // The detail is this entity's list summary, looked up by the id load_entity found, with its
    // columns added.
    auto answer = nlohmann::json::parse(
        read.exec_params1(kEntitySelect + "WHERE e.id = $1::uuid", entity.id)[0].as<std::string>());
    answer["columns"] = columns_json(entity.columns);
    return answer;
}

nlohmann::json create_entity(Services &services, RequestContext &ctx) {
    auto spec = read_entity_body(ctx.json());
    // The file the entity is first loaded from is the one named by source.object_id.
    const auto file_id = file_id_of(spec.source.value("object_id", nlohmann::json()));
    // A missing, non-string or empty type becomes "USER", which refuse_sync later treats as an
    // object loaded from a file.
    if (!spec.source.contains("type") || !spec.source["type"].is_string() ||
        spec.source["type"].get<std::string>().empty()) {
        spec.source["type"] = "USER";
    }
    const auto &workspace = ctx.current_workspace();
    const auto user = ctx.current_caller().id;
    // Declared outside the transaction block so that a refused load can still be reported after
    // the work has been dropped.
    FailedRows failed(services.config);
    std::string id;
    LoadResult result;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        const auto headers = staged_headers(work, file_id, "source");

        FieldErrors errors;
        std::vector<LoadField> fields;
        for (std::size_t i = 0; i < spec.columns.size(); ++i) {
            auto &column = spec.columns[i];
            // Client-sent column ids are cleared, and physical names are given by position: the
            // third column becomes f3. next_field is later set to the column count plus one, so
            // columns added later continue the numbering.
            column.column_id.clear();
            column.physical = "f" + std::to_string(i + 1);
            // A calculated column gets a physical name but no file column to load from.
            if (column.is_calculated_field) {
                continue;
            }
            const auto position = header_position(headers, column.name);
            // A position of 0 means the name isn't among the file's headers. Every missing column
            // is collected before errors.check(), so all of them are reported together.
            if (position == 0) {
                errors.add("columns." + std::to_string(i) + ".name",
                           "Column \"" + column.name + "\" is not in the uploaded file.");
            }
            fields.push_back({column, position});
        }
        errors.check();

        // The name is claimed only after the columns are checked; a name already held refuses the
        // request with 400 under object_name.
        id = claim_new_object_name(work, ObjectKind::Entity, spec.object_name);
        work.exec_params0(
            "INSERT INTO entities (id, display_name, description, entity_type, is_snapshot_enabled, "
            "snapshot_frequency, source, created_by) VALUES ($1::uuid, $2, $3, $4, $5, $6, $7::jsonb, $8)",
            id, spec.display_name, spec.description, spec.entity_type, spec.is_snapshot_enabled,
            spec.snapshot_frequency, spec.source.dump(), user);

        std::string definition;
        // Each column adds its quoted physical name and SQL type followed by ", ". The _load_id
        // and _loaded_at definitions then continue the same list in CREATE TABLE.
        for (std::size_t i = 0; i < spec.columns.size(); ++i) {
            const auto &column = spec.columns[i];
            // The column's index in the request is stored as its order.
            insert_column(work, id, column, static_cast<int>(i));
            definition += quoted_column(column.physical) + " " + column.sql_type() + ", ";
        }
        work.exec_params0("UPDATE data_objects SET next_field = $2 WHERE id = $1::uuid", id,
                          static_cast<int>(spec.columns.size()) + 1);
        StoredEntity saved;
        saved.id = id;
        saved.object_name = spec.object_name;
        saved.display_name = spec.display_name;
        saved.source = spec.source;
        saved.columns = spec.columns;
        // Formulas are checked against the entity as it will be saved, before its table exists;
        // nullptr because there is no earlier version to compare with.
        check_formulas(work, saved, nullptr);
        // The key column becomes the primary key. _load_id ties each row to the load that wrote
        // it.
        work.exec0("CREATE TABLE " + data_table(spec.object_name) + " (" + definition +
                   "_load_id bigint NOT NULL, _loaded_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (" +
                   quoted_column(spec.key().physical) + "))");

        // The load is recorded before any rows are copied, so its id can stamp them.
        const auto load_id = new_load(work, id, "create", file_id, user);
        const auto started = std::chrono::steady_clock::now();
        // upsert is false because the table is new, so rows are only inserted.
        result = load_rows(work,
                           {.table = data_table(spec.object_name),
                            .staging = staging_table(file_id),
                            .fields = fields,
                            .load_id = load_id,
                            .discard_failed = spec.discard_failed_rows,
                            .upsert = false},
                           headers, failed.writer());
        // Without a commit, leaving the block rolls back the name claim, the entity row, its
        // columns and its table together.
        if (!result.refused) {
            finish_load(work, load_id, result);
            work.exec_params0("UPDATE entities SET row_count = $2 WHERE id = $1::uuid", id, result.inserted);
            work.commit();
            log_load(workspace.id, "entity", spec.object_name, result, started);
        }
    }
    if (result.refused) {
        failed.refuse(services, workspace, user, spec.object_name, result);
    }
    // The refresh starts outside the transaction block, after the commit of a successful load.
    const auto job = start_refresh(services, workspace.id, "entity", id, "create", spec.display_name);
    return change_answer(id, load_message(result), job);
}

nlohmann::json update_entity(Services &services, RequestContext &ctx) {
    auto spec = read_entity_body(ctx.json());
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // Locked FOR UPDATE, so a concurrent edit or delete of the same entity waits for this one.
    const auto entity = load_entity(work, entity_id(ctx), true);
    FieldErrors errors;
    if (spec.object_name != entity.object_name) {
        errors.add("object_name", "The object name can't change after creation (it names the data table).");
    }
    match_saved_columns(spec.columns, entity.columns, "entity", errors);
    errors.check();
    refuse_mapped_removals(work, entity, spec.columns);

    const auto table = entity.table();
    // Columns are changed first, so a newly added key column exists before the primary key is
    // moved onto it.
    alter_data_columns(work, entity.id, table, entity.columns, spec.columns);
    if (spec.key().physical != entity.key().physical) {
        try {
            // The swap runs in a subtransaction. A failure there, from empty or repeated values in
            // the new key, can be caught and answered as a 400 naming the column.
            pqxx::subtransaction attempt(work, "new_key");
            attempt.exec0("ALTER TABLE " + table + " DROP CONSTRAINT \"" + entity.object_name + "_pkey\", ADD " +
                          "CONSTRAINT \"" + entity.object_name + "_pkey\" PRIMARY KEY (" +
                          quoted_column(spec.key().physical) + ")");
            attempt.commit();
        } catch (const pqxx::integrity_constraint_violation &) {
            const auto text =
                "\"" + spec.key().display_name + "\" has empty or repeated values, so it can't be the primary key.";
            throw ApiError(400, "invalid", text).with_field("columns", text);
        }
    }

    write_columns(work, entity.id, spec.columns);
    work.exec_params0("UPDATE entities SET display_name = $2, description = $3, entity_type = $4, "
                      "is_snapshot_enabled = $5, snapshot_frequency = $6, modified_on = now() WHERE id = $1::uuid",
                      entity.id, spec.display_name, spec.description, spec.entity_type, spec.is_snapshot_enabled,
                      spec.snapshot_frequency);
    // The edited copy is checked against the stored entity, so check_formulas can compare the new
    // columns with the old ones.
    auto saved = entity;
    saved.display_name = spec.display_name;
    saved.columns = spec.columns;
    check_formulas(work, saved, &entity);
    work.commit();
    const auto job = start_refresh(services, workspace.id, "entity", entity.id, "update", spec.display_name);
    return change_answer(entity.id, spec.display_name + " saved.", job);
}

nlohmann::json delete_entity(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::work work(*lease);
    const auto entity = load_entity(work, entity_id(ctx), true);
    // string_agg over no rows is NULL, so a null first column means nothing blocks the delete.
    // Otherwise it holds the sorted names, such as "A, B".
    const auto blocking = work.exec_params(
        "SELECT string_agg(name, ', ' ORDER BY name) FROM object_dependencies WHERE object_id = $1::uuid AND "
        "blocks_delete AND NOT hidden",
        entity.id);
    if (!blocking[0][0].is_null()) {
        throw in_use("Time series are mapped to this entity (" + blocking[0][0].as<std::string>() +
                     "). Delete (or re-map) them first, then delete the entity.");
    }
    // Its lookups go with it; what read across them is computed again, so a formula that can no longer be
    // computed says why, and records that took their owners from it lose them.
    std::vector<std::pair<std::string, std::string>> readers;
    // Readers are gathered before the delete, while the lookups linking them to this entity still
    // exist.
    for (const auto &id : entities_reading(work, entity.id)) {
        readers.emplace_back(id, load_entity(work, id).display_name);
    }
    // Entities whose owners were inherited from this one are found before its catalog row is
    // deleted.
    const auto heirs =
        work.exec_params("SELECT m.object_id, e.display_name FROM owner_maps m JOIN entities e ON e.id = "
                         "m.object_id WHERE m.inherited_from = $1::uuid",
                         entity.id);
    // Snapshot series, the data table and the history table are dropped before the catalog row
    // goes. IF EXISTS lets a missing table pass.
    drop_snapshot_series(work, entity.id);
    work.exec0("DROP TABLE IF EXISTS " + entity.table());
    work.exec0("DROP TABLE IF EXISTS " + history_table(entity.object_name));
    work.exec_params0("DELETE FROM data_objects WHERE id = $1::uuid", entity.id);
    ds_services::bump_data_version(work);
    work.commit();
    const auto &workspace = ctx.current_workspace().id;
    // Recompute and owner-rebuild jobs are queued only after the commit, so they run against a
    // store where the entity is already gone.
    for (const auto &[id, name] : readers) {
        queue_recompute(services, workspace, id, name, "Recompute calculated columns");
    }
    for (const auto &heir : heirs) {
        queue_owner_rebuild(services, workspace, heir[0].as<std::string>(), heir[1].as<std::string>());
    }
    return {{"message", entity.display_name + " deleted."}};
}

nlohmann::json clear_entity(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    const auto entity = load_entity(work, entity_id(ctx), true);
    // TRUNCATE empties the data table and keeps its columns. A "clear" load with no file is
    // recorded in the load history.
    work.exec0("TRUNCATE " + entity.table());
    new_load(work, entity.id, "clear", "", ctx.current_caller().id);
    work.exec_params0("UPDATE entities SET row_count = 0, modified_on = now() WHERE id = $1::uuid", entity.id);
    work.commit();
    const auto job = start_refresh(services, workspace.id, "entity", entity.id, "clear", entity.display_name);
    // row_count was read before the truncate, so an entity of 120 rows reports "Removed 120
    // records".
    return {{"message", "Removed " + std::to_string(entity.row_count) + " records; the fields were kept."},
            {"refresh_job", job}};
}

nlohmann::json preview_entity(Services &services, RequestContext &ctx) {
    const auto limit = preview_limit(ctx);
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    // Preview rows are ordered by the key column.
    return preview_table(read, entity.table(), entity.columns, quoted_column(entity.key().physical), limit);
}

nlohmann::json entity_dependencies(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    auto answer = nlohmann::json::object();
    // Dependents are grouped under their kind as the key, each with id, name and hidden flag,
    // sorted by kind then name.
    for (const auto &row : read.exec_params("SELECT kind, dependent_id, name, hidden FROM object_dependencies WHERE "
                                            "object_id = $1::uuid ORDER BY kind, name",
                                            entity.id)) {
        answer[row[0].as<std::string>()].push_back(
            {{"id", row[1].as<std::string>()}, {"name", row[2].as<std::string>()}, {"hidden", row[3].as<bool>()}});
    }
    // Lookups from or to the entity are removed together with it.
    for (const auto &row : read.exec_params("SELECT l.id, s.display_name || ' → ' || t.display_name FROM lookups l "
                                            "JOIN entities s ON s.id = l.source_entity JOIN entities t ON t.id = "
                                            "l.target_entity WHERE $1::uuid IN (l.source_entity, l.target_entity) "
                                            "ORDER BY 2, l.id",
                                            entity.id)) {
        answer["lookups"].push_back(
            {{"id", row[0].as<std::string>()}, {"name", row[1].as<std::string>()}, {"hidden", false}});
    }
    return answer;
}

Response export_entity(Services &services, RequestContext &ctx) {
    // export_table runs the callback inside its own transaction; the callback supplies the table,
    // its columns, the key order and the object name. The columns are moved out of the local
    // entity.
    return export_table(services, ctx, [&ctx](pqxx::transaction_base &tx) {
        auto entity = load_entity(tx, entity_id(ctx));
        auto order = quoted_column(entity.key().physical);
        return TableView{entity.table(), std::move(entity.columns), std::move(order), entity.object_name};
    });
}

nlohmann::json sync_entity(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    // refuse_sync is [[noreturn]], so this handler always ends with an ApiError.
    refuse_sync(load_entity(read, entity_id(ctx)).source, "entity");
}

nlohmann::json append_mapping(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    // The entity's columns, as the fields an appended file can be mapped to.
    return append_fields(load_entity(read, entity_id(ctx)).columns);
}

nlohmann::json append_to_entity(Services &services, RequestContext &ctx) {
    return append_in_request(services, ctx, ObjectKind::Entity);
}

// Takes the workspace and the user as arguments instead of a RequestContext, so it needs no
// request to run.
nlohmann::json append_file(Services &services, const WorkspaceRef &workspace, long long user, const std::string &id,
                           const nlohmann::json &request) {
    const auto &body = require_object(request);
    const auto file_id = file_id_of(body.value("file_id", nlohmann::json()));
    const auto discard = append_discards(body);
    FailedRows failed(services.config);
    LoadResult result;
    StoredEntity entity;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        entity = load_entity(work, id, true);
        const auto headers = staged_headers(work, file_id, "file_id");
        const auto fields = read_append_fields(body, entity.columns, headers);
        const auto &key = entity.key();
        // Upserting needs a key on every row, so a mapping without the primary key column is
        // refused with 400 under "data".
        if (std::none_of(fields.begin(), fields.end(), [](const auto &f) { return f.column.is_primary_key; })) {
            const auto text =
                "The file has no column for the primary key \"" + key.display_name + "\"; map one to load records.";
            throw ApiError(400, "invalid", text).with_field("data", text);
        }
        const auto load_id = new_load(work, entity.id, "append", file_id, user);
        const auto started = std::chrono::steady_clock::now();
        result = load_rows(work,
                           {.table = entity.table(),
                            .staging = staging_table(file_id),
                            .fields = fields,
                            .load_id = load_id,
                            .discard_failed = discard,
                            .upsert = true},
                           headers, failed.writer());
        if (!result.refused) {
            finish_load(work, load_id, result);
            // Only inserted rows add to row_count, since updated rows were already counted: 10
            // inserted and 5 updated add 10.
            work.exec_params0("UPDATE entities SET row_count = row_count + $2, modified_on = now() WHERE id = $1::uuid",
                              entity.id, result.inserted);
            work.commit();
            log_load(workspace.id, "entity", entity.object_name, result, started);
        }
    }
    if (result.refused) {
        failed.refuse(services, workspace, user, entity.object_name, result);
    }
    const auto job = start_refresh(services, workspace.id, "entity", entity.id, "append", entity.display_name);
    return {{"message", load_message(result)},
            {"refresh_job", job},
            {"inserted", result.inserted},
            {"updated", result.updated},
            {"failed", result.failed}};
}

nlohmann::json find_records(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    const auto search = text_field(body, "search", "Search", 200, errors);
    errors.check();
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    std::vector<const ColumnSpec *> columns;
    // Every item must be an object whose string id names a column of this entity. One bad item
    // refuses the request, and so does an empty or missing list.
    if (const auto asked = body.find("columns"); asked != body.end() && asked->is_array()) {
        for (const auto &item : *asked) {
            const auto id = item.is_object() && item.value("id", nlohmann::json()).is_string()
                                ? item["id"].get<std::string>()
                                : std::string();
            const auto *column = entity.column(id);
            if (column == nullptr) {
                throw ApiError(400, "invalid", "Pick columns of this entity to search.")
                    .with_field("columns", "Pick columns of this entity to search.");
            }
            columns.push_back(column);
        }
    }
    if (columns.empty()) {
        throw ApiError(400, "invalid", "Pick columns of this entity to search.")
            .with_field("columns", "Pick columns of this entity to search.");
    }
    std::string select;
    std::string where;
    // Each column adds its shown value to the select list and a case-insensitive substring test to
    // the filter, joined by OR. With two columns A and B, a record matches when either contains
    // the search.
    for (const auto *column : columns) {
        select += (select.empty() ? "" : ", ") + shown_sql(*column);
        where +=
            (where.empty() ? "" : " OR ") + std::string("strpos(lower(") + shown_sql(*column) + "), lower($1)) > 0";
    }
    auto data = nlohmann::json::array();
    // Sorted by the first chosen column and capped at kFoundRecords (50) rows.
    for (const auto &row : read.exec_params("SELECT " + select + " FROM " + entity.table() + " WHERE " + where +
                                                " ORDER BY 1 LIMIT " + std::to_string(kFoundRecords),
                                            search)) {
        auto record = nlohmann::json::object();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Values are read by position, which follows the order of the select list, and keyed
            // by each column's id.
            record[columns[i]->column_id] = shown_value(*columns[i], row[static_cast<int>(i)]);
        }
        data.push_back(std::move(record));
    }
    return {{"data", data}};
}

} // namespace vantlock::api::foundry
