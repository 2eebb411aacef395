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
#include "modules/foundry/csv_writer.hpp"
#include "modules/foundry/entity_load.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/snapshot_series.hpp"
#include "modules/foundry/file_store.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/hierarchy_jobs.hpp"
#include "modules/foundry/row_filter.hpp"
#include "tenancy/workspace_directory.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace fs = std::filesystem;

namespace {

constexpr long long kDefaultPreviewRows = 1000;
constexpr long long kMaxPreviewRows = 5000;
constexpr int kFoundRecords = 50;
constexpr long long kExportFetchRows = 5000;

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

// A value of a data table as the API shows it: text as text, numbers as JSON numbers, dates as ISO text.
std::string shown_sql(const ColumnSpec &column) {
    const auto name = quoted_column(column.physical);
    if (column.data_type == "NUMBER") {
        return name + "::text";
    }
    if (column.data_type == "DATE") {
        return "to_char(" + name + (column.sql_type() == "date" ? ", 'YYYY-MM-DD')" : ", 'YYYY-MM-DD HH24:MI:SS')");
    }
    return name;
}

nlohmann::json shown_value(const ColumnSpec &column, const pqxx::field &field) {
    if (field.is_null()) {
        return nullptr;
    }
    if (column.data_type == "NUMBER") {
        return nlohmann::json::parse(field.c_str(), nullptr, false);
    }
    return field.as<std::string>();
}

std::string file_id_of(const nlohmann::json &value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The headers of a stored file whose rows are still staged; 400 when the file or its rows are gone.
std::vector<std::string> staged_headers(pqxx::transaction_base &tx, const std::string &file_id,
                                        const std::string &field) {
    const auto gone = [&] {
        return ApiError(400, "invalid", "The uploaded file is no longer available; upload it again.")
            .with_field(field, "The uploaded file is no longer available; upload it again.");
    };
    if (!looks_like_uuid(file_id)) {
        throw gone();
    }
    const auto found = tx.exec_params("SELECT headers::text FROM uploaded_files WHERE id = $1::uuid", file_id);
    if (found.empty() || tx.exec_params1("SELECT to_regclass($1) IS NOT NULL", staging_table(file_id))[0].as<bool>() ==
                             false) {
        throw gone();
    }
    return nlohmann::json::parse(found[0][0].as<std::string>()).get<std::vector<std::string>>();
}

// The 1-based position of a header: the exact name first, else the same name in another case.
std::size_t header_position(const std::vector<std::string> &headers, const std::string &name) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (headers[i] == name) {
            return i + 1;
        }
    }
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (iequals(headers[i], name)) {
            return i + 1;
        }
    }
    return 0;
}

long long new_load(pqxx::work &work, const std::string &object_id, std::string_view kind, const std::string &file_id,
                   long long user) {
    return work
        .exec_params1("INSERT INTO object_loads (object_id, kind, file_id, created_by) VALUES ($1::uuid, $2, "
                      "nullif($3, '')::uuid, nullif($4::bigint, 0)) RETURNING id",
                      object_id, std::string(kind), file_id, user)[0]
        .as<long long>();
}

void finish_load(pqxx::work &work, long long load_id, const LoadResult &result) {
    work.exec_params0("UPDATE object_loads SET rows_loaded = $2, rows_failed = $3 WHERE id = $1", load_id,
                      result.inserted + result.updated, result.failed);
}

// Where the refused rows of a load are written while it runs; kept as a stored file once it is refused.
class FailedRows {
public:
    explicit FailedRows(const EngineConfig &config)
        : m_path(config.upload_dir() / ("failed-" + random_token() + ".csv")) {
        std::error_code ignored;
        fs::create_directories(m_path.parent_path(), ignored);
    }
    FailedRows(const FailedRows &) = delete;
    FailedRows &operator=(const FailedRows &) = delete;
    FailedRows(FailedRows &&) = delete;
    FailedRows &operator=(FailedRows &&) = delete;
    ~FailedRows() {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }

    std::function<void(const std::string &)> writer() {
        return [this](const std::string &text) {
            if (!m_out.is_open()) {
                m_out.open(m_path, std::ios::binary | std::ios::trunc);
            }
            m_out << text;
        };
    }

    // Stores the file and throws the refusal the client shows: "<n> row(s) failed validation" with the first
    // reasons, and where to download every refused row.
    [[noreturn]] void refuse(Services &services, const WorkspaceRef &workspace, long long user, const std::string &name,
                             const LoadResult &result) {
        m_out.close();
        const auto record = store_file(services, workspace, user, name + "_failed_rows.csv", m_path, true);
        std::string error = std::to_string(result.failed) + " row(s) failed validation";
        for (std::size_t i = 0; i < result.first_reasons.size(); ++i) {
            error += (i == 0 ? ": " : "; ") + result.first_reasons[i];
        }
        if (static_cast<std::size_t>(result.failed) > result.first_reasons.size()) {
            error += "; …";
        }
        const nlohmann::json failed = {
            {"rows", result.failed},
            {"download_url", "foundry/filestore/" + record["id"].get<std::string>() + "/download"}};
        throw ApiError(400, "failed_rows", error).with("error", error).with_json("failed_rows", failed.dump());
    }

private:
    fs::path m_path;
    std::ofstream m_out;
};

nlohmann::json change_answer(const std::string &id, const std::string &message, const std::string &refresh_job) {
    return {{"id", id}, {"message", message}, {"refresh_job", refresh_job}};
}

void insert_column(pqxx::work &work, const std::string &object_id, const ColumnSpec &column, int position) {
    work.exec_params0(
        "INSERT INTO object_columns (object_id, position, physical, name, display_name, data_type, date_format, "
        "tags, is_primary_key, is_calculated_field, is_business_relevant, expression_blocks, hyper_link, "
        "value_order) VALUES ($1::uuid, $2, $3, $4, $5, $6, $7, $8::jsonb, $9, $10, $11, $12::jsonb, $13, $14)",
        object_id, position, column.physical, column.name, std::string(trim(column.display_name)), column.data_type,
        column.date_format, nlohmann::json(column.tags).dump(), column.is_primary_key, column.is_calculated_field,
        column.is_business_relevant, column.expression_blocks.dump(), column.hyper_link, column.order);
}

std::string next_physical(pqxx::work &work, const std::string &object_id) {
    return "f" + work.exec_params1("UPDATE data_objects SET next_field = next_field + 1 WHERE id = $1::uuid "
                                   "RETURNING next_field - 1",
                                   object_id)[0]
                     .as<std::string>();
}

void log_load(const std::string &workspace, const std::string &object_name, const LoadResult &result,
              std::chrono::steady_clock::time_point started) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log_info("workspace " + workspace + ": entity " + object_name + " loaded " + std::to_string(result.inserted) +
             " new and " + std::to_string(result.updated) + " updated rows" +
             (result.failed > 0 ? " (" + std::to_string(result.failed) + " refused, checked pass)" : "") + " in " +
             std::to_string(ms) + " ms, committed");
}

// What the Job page shows of an append that went through.
nlohmann::json append_summary(const nlohmann::json &answer) {
    return {{"action", "append"},
            {"records", answer["inserted"].get<long long>() + answer["updated"].get<long long>()},
            {"inserted", answer["inserted"]},
            {"reason", answer["message"]}};
}

ApiError in_use(const std::string &what) {
    return {409, "in_use", what};
}

} // namespace

nlohmann::json list_entities(Services &services, RequestContext &ctx) {
    const auto search = std::string(trim(ctx.query.get("search").value_or("")));
    auto lease = services.pools.lease(database(ctx));
    pqxx::nontransaction read(*lease);
    auto list = nlohmann::json::array();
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
    auto answer = nlohmann::json::parse(
        read.exec_params1(kEntitySelect + "WHERE e.id = $1::uuid", entity.id)[0].as<std::string>());
    answer["columns"] = columns_json(entity.columns);
    return answer;
}

nlohmann::json create_entity(Services &services, RequestContext &ctx) {
    auto spec = read_entity_body(ctx.json());
    const auto file_id = file_id_of(spec.source.value("object_id", nlohmann::json()));
    if (!spec.source.contains("type") || !spec.source["type"].is_string() ||
        spec.source["type"].get<std::string>().empty()) {
        spec.source["type"] = "USER";
    }
    const auto &workspace = ctx.current_workspace();
    const auto user = ctx.current_caller().id;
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
            column.column_id.clear();
            column.physical = "f" + std::to_string(i + 1);
            if (column.is_calculated_field) {
                continue;
            }
            const auto position = header_position(headers, column.name);
            if (position == 0) {
                errors.add("columns." + std::to_string(i) + ".name",
                           "Column \"" + column.name + "\" is not in the uploaded file.");
            }
            fields.push_back({column, position});
        }
        errors.check();

        const auto created = work.exec_params(
            "INSERT INTO data_objects (kind, object_name) VALUES ('entity', $1) ON CONFLICT (object_name) DO NOTHING "
            "RETURNING id",
            spec.object_name);
        if (created.empty()) {
            const auto taken = "An entity or time series named \"" + spec.object_name + "\" already exists.";
            throw ApiError(400, "invalid", taken).with_field("object_name", taken);
        }
        id = created[0][0].as<std::string>();
        work.exec_params0(
            "INSERT INTO entities (id, display_name, description, entity_type, is_snapshot_enabled, "
            "snapshot_frequency, source, created_by) VALUES ($1::uuid, $2, $3, $4, $5, $6, $7::jsonb, $8)",
            id, spec.display_name, spec.description, spec.entity_type, spec.is_snapshot_enabled,
            spec.snapshot_frequency, spec.source.dump(), user);

        std::string definition;
        for (std::size_t i = 0; i < spec.columns.size(); ++i) {
            const auto &column = spec.columns[i];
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
        check_formulas(work, saved, nullptr);
        work.exec0("CREATE TABLE " + data_table(spec.object_name) + " (" + definition +
                   "_load_id bigint NOT NULL, _loaded_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (" +
                   quoted_column(spec.key().physical) + "))");

        const auto load_id = new_load(work, id, "create", file_id, user);
        const auto started = std::chrono::steady_clock::now();
        result = load_rows(work,
                           {.table = data_table(spec.object_name),
                            .staging = staging_table(file_id),
                            .fields = fields,
                            .load_id = load_id,
                            .discard_failed = spec.discard_failed_rows,
                            .upsert = false},
                           headers, failed.writer());
        if (!result.refused) {
            finish_load(work, load_id, result);
            work.exec_params0("UPDATE entities SET row_count = $2 WHERE id = $1::uuid", id, result.inserted);
            work.commit();
            log_load(workspace.id, spec.object_name, result, started);
        }
    }
    if (result.refused) {
        failed.refuse(services, workspace, user, spec.object_name, result);
    }
    const auto job = start_refresh(services, workspace.id, "entity", id, "create", spec.display_name);
    return change_answer(id, load_message(result), job);
}

nlohmann::json update_entity(Services &services, RequestContext &ctx) {
    auto spec = read_entity_body(ctx.json());
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    const auto entity = load_entity(work, entity_id(ctx), true);
    FieldErrors errors;
    if (spec.object_name != entity.object_name) {
        errors.add("object_name", "The object name can't change after creation (it names the data table).");
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        auto &column = spec.columns[i];
        if (column.column_id.empty()) {
            continue;
        }
        const auto *stored = entity.column(column.column_id);
        if (stored == nullptr) {
            errors.add("columns." + std::to_string(i) + ".column_id",
                       "Column \"" + column.display_name + "\" is not part of this entity.");
            continue;
        }
        if (stored->data_type != column.data_type && !stored->is_calculated_field) {
            errors.add("columns." + std::to_string(i) + ".data_type",
                       "The type of \"" + stored->display_name + "\" is locked once the entity holds data.");
        }
        column.physical = stored->physical;
        kept.push_back(column.column_id);
    }
    errors.check();

    const auto table = entity.table();
    // Removed columns take their data with them.
    for (const auto &stored : entity.columns) {
        if (std::find(kept.begin(), kept.end(), stored.column_id) == kept.end()) {
            work.exec0("ALTER TABLE " + table + " DROP COLUMN " + quoted_column(stored.physical));
            work.exec_params0("DELETE FROM object_columns WHERE id = $1::uuid", stored.column_id);
        }
    }
    for (auto &column : spec.columns) {
        if (column.column_id.empty()) {
            column.physical = next_physical(work, entity.id);
            work.exec0("ALTER TABLE " + table + " ADD COLUMN " + quoted_column(column.physical) + " " +
                       column.sql_type());
        } else if (const auto *stored = entity.column(column.column_id);
                   stored->data_type == column.data_type && stored->sql_type() != column.sql_type()) {
            // A date format gained or lost its time of day.
            work.exec0("ALTER TABLE " + table + " ALTER COLUMN " + quoted_column(column.physical) + " TYPE " +
                       column.sql_type() + " USING " + quoted_column(column.physical) + "::" + column.sql_type());
        } else if (stored->data_type != column.data_type) {
            // Only a calculated column may change type; its values are computed again by the refresh.
            work.exec0("ALTER TABLE " + table + " ALTER COLUMN " + quoted_column(column.physical) + " TYPE " +
                       column.sql_type() + " USING NULL::" + column.sql_type());
        }
    }
    if (spec.key().physical != entity.key().physical) {
        try {
            pqxx::subtransaction attempt(work, "new_key");
            attempt.exec0("ALTER TABLE " + table + " DROP CONSTRAINT \"" + entity.object_name + "_pkey\", ADD " +
                          "CONSTRAINT \"" + entity.object_name + "_pkey\" PRIMARY KEY (" +
                          quoted_column(spec.key().physical) + ")");
            attempt.commit();
        } catch (const pqxx::integrity_constraint_violation &) {
            const auto text = "\"" + spec.key().display_name +
                              "\" has empty or repeated values, so it can't be the primary key.";
            throw ApiError(400, "invalid", text).with_field("columns", text);
        }
    }

    // Names and the key flag are unique within an entity: clear them first so columns can swap them.
    work.exec_params0("UPDATE object_columns SET display_name = id::text, is_primary_key = false WHERE object_id = "
                      "$1::uuid",
                      entity.id);
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        const auto &column = spec.columns[i];
        if (column.column_id.empty()) {
            insert_column(work, entity.id, column, static_cast<int>(i));
            continue;
        }
        work.exec_params0("UPDATE object_columns SET position = $2, display_name = $3, data_type = $4, date_format = "
                          "$5, tags = $6::jsonb, is_primary_key = $7, is_calculated_field = $8, "
                          "is_business_relevant = $9, expression_blocks = $10::jsonb, hyper_link = $11, "
                          "value_order = $12 WHERE id = $1::uuid",
                          column.column_id, static_cast<int>(i), std::string(trim(column.display_name)), column.data_type,
                          column.date_format, nlohmann::json(column.tags).dump(), column.is_primary_key,
                          column.is_calculated_field, column.is_business_relevant, column.expression_blocks.dump(),
                          column.hyper_link, column.order);
    }
    work.exec_params0("UPDATE entities SET display_name = $2, description = $3, entity_type = $4, "
                      "is_snapshot_enabled = $5, snapshot_frequency = $6, modified_on = now() WHERE id = $1::uuid",
                      entity.id, spec.display_name, spec.description, spec.entity_type, spec.is_snapshot_enabled,
                      spec.snapshot_frequency);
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
    for (const auto &id : entities_reading(work, entity.id)) {
        readers.emplace_back(id, load_entity(work, id).display_name);
    }
    const auto heirs = work.exec_params("SELECT m.object_id, e.display_name FROM owner_maps m JOIN entities e ON e.id = "
                                        "m.object_id WHERE m.inherited_from = $1::uuid",
                                        entity.id);
    drop_snapshot_series(work, entity.id);
    work.exec0("DROP TABLE IF EXISTS " + entity.table());
    work.exec0("DROP TABLE IF EXISTS " + history_table(entity.object_name));
    work.exec_params0("DELETE FROM data_objects WHERE id = $1::uuid", entity.id);
    ds_services::bump_data_version(work);
    work.commit();
    const auto &workspace = ctx.current_workspace().id;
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
    work.exec0("TRUNCATE " + entity.table());
    new_load(work, entity.id, "clear", "", ctx.current_caller().id);
    work.exec_params0("UPDATE entities SET row_count = 0, modified_on = now() WHERE id = $1::uuid", entity.id);
    work.commit();
    const auto job = start_refresh(services, workspace.id, "entity", entity.id, "clear", entity.display_name);
    return {{"message", "Removed " + std::to_string(entity.row_count) + " records; the fields were kept."},
            {"refresh_job", job}};
}

nlohmann::json preview_entity(Services &services, RequestContext &ctx) {
    auto limit = kDefaultPreviewRows;
    if (const auto asked = ctx.query.get("limit")) {
        const auto parsed = parse_unsigned(*asked);
        if (!parsed || *parsed == 0) {
            throw ApiError(400, "invalid_query", "limit must be a whole number above 0.");
        }
        limit = static_cast<long long>(std::min<unsigned long long>(*parsed, kMaxPreviewRows));
    }
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    auto headers = nlohmann::json::array();
    auto types = nlohmann::json::object();
    std::string select;
    for (const auto &column : entity.columns) {
        headers.push_back(column.display_name);
        types[column.display_name] = column.shown_type();
        select += (select.empty() ? "" : ", ") + shown_sql(column);
    }
    auto data = nlohmann::json::array();
    for (const auto &row : read.exec("SELECT " + select + " FROM " + entity.table() + " ORDER BY " +
                                     quoted_column(entity.key().physical) + " LIMIT " + std::to_string(limit))) {
        auto values = nlohmann::json::array();
        for (std::size_t i = 0; i < entity.columns.size(); ++i) {
            values.push_back(shown_value(entity.columns[i], row[static_cast<int>(i)]));
        }
        data.push_back(std::move(values));
    }
    return {{"headers", headers}, {"columns", types}, {"data", data}};
}

nlohmann::json entity_dependencies(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    auto answer = nlohmann::json::object();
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
    const auto path = services.config.upload_dir() / ("export-" + random_token() + ".csv");
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::string object_name;
    try {
        auto lease = services.pools.lease(database(ctx));
        pqxx::work read(*lease);
        const auto entity = load_entity(read, entity_id(ctx));
        object_name = entity.object_name;
        // Text a spreadsheet would run as a formula starts with a quote mark; numbers and dates never do.
        const auto safe = [](const std::string &text) {
            return "CASE WHEN " + text + " ~ '^[=+@\\t\\r-]' THEN '''' || " + text + " ELSE " + text + " END";
        };
        std::string select;
        std::vector<std::string> headers;
        for (const auto &column : entity.columns) {
            auto value = shown_sql(column);
            if (column.percent()) {
                value = value + " || '%'";
            } else if (column.data_type == "STRING") {
                value = safe(value);
            }
            select += (select.empty() ? "" : ", ") + value;
            const auto &name = column.display_name;
            headers.push_back(!name.empty() && std::string_view("=+-@\t\r").find(name[0]) != std::string_view::npos
                                  ? "'" + name
                                  : name);
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string csv = "\xEF\xBB\xBF";
        std::vector<std::string_view> cells(headers.begin(), headers.end());
        append_csv_row(csv, cells);
        read.exec0("DECLARE entity_export NO SCROLL CURSOR FOR SELECT " + select + " FROM " + entity.table() +
                   " ORDER BY " + quoted_column(entity.key().physical));
        for (;;) {
            const auto rows = read.exec("FETCH " + std::to_string(kExportFetchRows) + " FROM entity_export");
            for (const auto &row : rows) {
                cells.clear();
                for (const auto &field : row) {
                    cells.emplace_back(field.is_null() ? std::string_view() : std::string_view(field.c_str()));
                }
                append_csv_row(csv, cells);
            }
            out << csv;
            csv.clear();
            if (rows.size() < static_cast<std::size_t>(kExportFetchRows)) {
                break;
            }
        }
        out.close();
        if (!out) {
            throw ApiError(500, "export_failed", "The server could not write the export.");
        }
    } catch (...) {
        fs::remove(path, ignored);
        throw;
    }
    Response response;
    response.file = path;
    response.file_size = fs::file_size(path);
    response.remove_file = true;
    response.content_type = "text/csv; charset=utf-8";
    response.headers.set("Content-Disposition", "attachment; filename=\"" + object_name + ".csv\"");
    return response;
}

nlohmann::json sync_entity(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    const auto type = entity.source.value("type", std::string("USER"));
    if (type == "USER") {
        throw ApiError(400, "no_connector",
                       "This entity was loaded from a file; append a new file (or watch a folder) to update it.");
    }
    throw ApiError(400, "no_connector", "Syncing from " + type + " is not available on this machine.");
}

nlohmann::json append_mapping(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    auto fields = nlohmann::json::array();
    for (const auto &column : entity.columns) {
        if (!column.is_calculated_field) {
            fields.push_back({{"id", column.column_id}, {"name", column.display_name}, {"selected", column.name}});
        }
    }
    return fields;
}

nlohmann::json append_to_entity(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    const auto user = ctx.current_caller().id;
    const auto id = entity_id(ctx);
    std::string name;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        name = load_entity(read, id).display_name;
    }
    // The append runs in this request, recorded as a job: the Job page shows it, and a crash leaves it failed
    // and ready to run again.
    const auto job = services.jobs.begin_inline(
        kAppendJob, workspace.id, {{"workspace", workspace.id}, {"user", user}, {"entity_id", id}, {"body", ctx.json()}},
        {.label = "Append data", .object = name, .object_id = id});
    try {
        auto answer = append_file(services, workspace, user, id, ctx.json());
        services.jobs.finish_inline(job, append_summary(answer));
        return answer;
    } catch (const ApiError &error) {
        services.jobs.fail_inline(job, error.message());
        throw;
    } catch (const std::exception &error) {
        services.jobs.fail_inline(job, "The append failed on the server: " + one_line(error.what()));
        throw;
    }
}

void AppendJob::run(JobContext &job) {
    const auto &payload = job.payload();
    const auto workspace = m_services.workspaces.find(payload.value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    try {
        const auto answer = append_file(m_services, *workspace, payload.value("user", 0LL),
                                        payload.value("entity_id", std::string()), payload.value("body", nlohmann::json()));
        job.set_result(append_summary(answer));
    } catch (const ApiError &error) {
        throw JobFailure(error.message());
    }
}

void AppendJob::cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) {
    // One transaction: a failed append wrote nothing.
}

void AppendJob::recover(JobRecovery &recovery) {
    recovery.mark_failed("The server stopped during this append; nothing of it was kept. Retry it to load the file.");
}

nlohmann::json append_file(Services &services, const WorkspaceRef &workspace, long long user, const std::string &id,
                           const nlohmann::json &request) {
    const auto &body = require_object(request);
    const auto file_id = file_id_of(body.value("file_id", nlohmann::json()));
    const auto discard = body.value("discardFailedRows", nlohmann::json()).is_boolean()
                             ? body["discardFailedRows"].get<bool>()
                             : body.value("discard_failed_rows", nlohmann::json()).is_boolean() &&
                                   body["discard_failed_rows"].get<bool>();
    FailedRows failed(services.config);
    LoadResult result;
    StoredEntity entity;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        entity = load_entity(work, id, true);
        const auto headers = staged_headers(work, file_id, "file_id");
        const auto mapping = body.find("data");
        if (mapping == body.end() || !mapping->is_array()) {
            throw ApiError(400, "invalid", "Map at least one field to a file column.")
                .with_field("data", "Map at least one field to a file column.");
        }
        FieldErrors errors;
        std::vector<LoadField> fields;
        for (std::size_t i = 0; i < mapping->size(); ++i) {
            const auto &item = (*mapping)[i];
            const auto at = "data." + std::to_string(i);
            if (!item.is_object()) {
                errors.add(at, "Each mapping names a field and a file column.");
                continue;
            }
            const auto field_id =
                item.value("id", nlohmann::json()).is_string() ? item["id"].get<std::string>() : "";
            const auto selected =
                item.value("selected", nlohmann::json()).is_string() ? item["selected"].get<std::string>() : "";
            const auto *column = entity.column(field_id);
            if (column == nullptr || column->is_calculated_field) {
                errors.add(at + ".id", "Field " + std::to_string(i + 1) + " is not a loadable field of this entity.");
                continue;
            }
            if (selected.empty()) {
                continue;
            }
            const auto position = header_position(headers, selected);
            if (position == 0) {
                errors.add(at + ".selected", "The file has no column \"" + selected + "\".");
                continue;
            }
            if (std::none_of(fields.begin(), fields.end(),
                             [&](const auto &f) { return f.column.column_id == column->column_id; })) {
                fields.push_back({*column, position});
            }
        }
        errors.check();
        const auto &key = entity.key();
        if (std::none_of(fields.begin(), fields.end(), [](const auto &f) { return f.column.is_primary_key; })) {
            const auto text = "The file has no column for the primary key \"" + key.display_name +
                              "\"; map one to load records.";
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
            work.exec_params0("UPDATE entities SET row_count = row_count + $2, modified_on = now() WHERE id = $1::uuid",
                              entity.id, result.inserted);
            work.commit();
            log_load(workspace.id, entity.object_name, result, started);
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
    for (const auto *column : columns) {
        select += (select.empty() ? "" : ", ") + shown_sql(*column);
        where += (where.empty() ? "" : " OR ") + std::string("strpos(lower(") + shown_sql(*column) + "), lower($1)) > 0";
    }
    auto data = nlohmann::json::array();
    for (const auto &row : read.exec_params("SELECT " + select + " FROM " + entity.table() + " WHERE " + where +
                                                " ORDER BY 1 LIMIT " + std::to_string(kFoundRecords),
                                            search)) {
        auto record = nlohmann::json::object();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            record[columns[i]->column_id] = shown_value(*columns[i], row[static_cast<int>(i)]);
        }
        data.push_back(std::move(record));
    }
    return {{"data", data}};
}

nlohmann::json read_ingest_filter(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(database(ctx));
    pqxx::read_transaction read(*lease);
    const auto entity = load_entity(read, entity_id(ctx));
    const auto found =
        read.exec_params("SELECT filters::text, logic FROM ingest_filters WHERE object_id = $1::uuid", entity.id);
    if (found.empty()) {
        return {{"filters", nlohmann::json::array()}, {"logic", "AND"}};
    }
    return {{"filters", nlohmann::json::parse(found[0][0].as<std::string>())}, {"logic", found[0][1].as<std::string>()}};
}

nlohmann::json save_ingest_filter(Services &services, RequestContext &ctx) {
    const auto [filters, logic] = read_saved_row_filter(require_object(ctx.json()));
    auto lease = services.pools.lease(database(ctx));
    pqxx::work work(*lease);
    const auto entity = load_entity(work, entity_id(ctx), true);
    if (filters.empty()) {
        work.exec_params0("DELETE FROM ingest_filters WHERE object_id = $1::uuid", entity.id);
    } else {
        work.exec_params0("INSERT INTO ingest_filters (object_id, filters, logic) VALUES ($1::uuid, $2::jsonb, $3) ON "
                          "CONFLICT (object_id) DO UPDATE SET filters = EXCLUDED.filters, logic = EXCLUDED.logic, "
                          "updated_at = now()",
                          entity.id, filters.dump(), logic);
    }
    work.commit();
    return {{"filters", filters}, {"logic", logic}};
}

nlohmann::json refresh_entity(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    StoredEntity entity;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        entity = load_entity(read, entity_id(ctx));
    }
    return {{"task_id", start_refresh(services, workspace.id, "entity", entity.id, "manual", entity.display_name)}};
}

} // namespace vantlock::api::foundry
