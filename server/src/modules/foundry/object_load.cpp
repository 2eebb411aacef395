/*
 * Helpers shared by the entity and time-series load handlers. They check that an uploaded file is
 * still staged and read its headers, and they turn an append body's field-to-column mapping into
 * LoadField entries. They also record each load in object_loads and log how it went. FailedRows
 * owns a temporary CSV that the load's writer fills with refused rows; refuse stores that file and
 * throws the 400 carrying its download link, and the destructor removes the temporary path
 * whatever happened. new_load answers the id that finish_load later updates with the row counts.
 */
#include "modules/foundry/object_load.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/file_store.hpp"

#include <algorithm>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace fs = std::filesystem;

// Any non-string value, null or a number included, yields an empty id, which staged_headers
// refuses as not a UUID and new_load stores as NULL.
std::string file_id_of(const nlohmann::json &value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::vector<std::string> staged_headers(pqxx::transaction_base &tx, const std::string &file_id,
                                        const std::string &field) {
    // One error for every way the file can be missing, so the client sees the same message under
    // `field` whether the id is malformed, unknown or its staging table is gone.
    const auto gone = [&] {
        return ApiError(400, "invalid", "The uploaded file is no longer available; upload it again.")
            .with_field(field, "The uploaded file is no longer available; upload it again.");
    };
    // Checked before the query because a malformed id would make the ::uuid cast fail in the
    // database instead of giving this 400.
    if (!looks_like_uuid(file_id)) {
        throw gone();
    }
    const auto found = tx.exec_params("SELECT headers::text FROM uploaded_files WHERE id = $1::uuid", file_id);
    // Both the uploaded_files row and its staging table must exist; to_regclass gives NULL rather
    // than an error for a table name that is absent.
    if (found.empty() || !tx.exec_params1("SELECT to_regclass($1) IS NOT NULL", staging_table(file_id))[0].as<bool>()) {
        throw gone();
    }
    // Headers are stored as a JSON array of strings and parsed back as one.
    return nlohmann::json::parse(found[0][0].as<std::string>()).get<std::vector<std::string>>();
}

// Exact matches win over case-insensitive ones across the whole list: for headers ["email",
// "Email"] and name "Email" the answer is 2, not 1; for ["Name", "EMAIL"] and "email" the second
// pass answers 2.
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
    // nullif turns an empty file id and a user of 0 into NULL, so a load with no file or no user
    // leaves those columns empty.
    return work
        .exec_params1("INSERT INTO object_loads (object_id, kind, file_id, created_by) VALUES ($1::uuid, $2, "
                      "nullif($3, '')::uuid, nullif($4::bigint, 0)) RETURNING id",
                      object_id, std::string(kind), file_id, user)[0]
        .as<long long>();
}

void finish_load(pqxx::work &work, long long load_id, const LoadResult &result) {
    // rows_loaded counts inserted plus updated rows; refused rows go to rows_failed.
    work.exec_params0("UPDATE object_loads SET rows_loaded = $2, rows_failed = $3 WHERE id = $1", load_id,
                      result.inserted + result.updated, result.failed);
}

void log_load(const std::string &workspace, std::string_view noun, const std::string &object_name,
              const LoadResult &result, std::chrono::steady_clock::time_point started) {
    // Elapsed time comes from the steady clock since `started`, so changes to the wall clock do
    // not skew it.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log_info("workspace " + workspace + ": " + std::string(noun) + " " + object_name + " loaded " +
             std::to_string(result.inserted) + " new and " + std::to_string(result.updated) + " updated rows" +
             (result.failed > 0 ? " (" + std::to_string(result.failed) + " refused, checked pass)" : "") + " in " +
             std::to_string(ms) + " ms, committed");
}

nlohmann::json append_fields(const std::vector<ColumnSpec> &columns) {
    auto fields = nlohmann::json::array();
    for (const auto &column : columns) {
        // Calculated fields are computed, never read from a file, so they are left out of what an
        // append can map.
        if (!column.is_calculated_field) {
            fields.push_back({{"id", column.column_id}, {"name", column.display_name}, {"selected", column.name}});
        }
    }
    return fields;
}

bool append_discards(const nlohmann::json &body) {
    // Answers the key's value only when it is a JSON boolean; a missing key or any other type
    // counts as absent.
    const auto flag = [&](std::string_view key) {
        const auto found = body.find(key);
        return found != body.end() && found->is_boolean() ? std::optional<bool>(found->get<bool>()) : std::nullopt;
    };
    // The camelCase key wins; the snake_case one is consulted only when the first is absent or not
    // boolean, and false is the default.
    return flag("discardFailedRows").value_or(flag("discard_failed_rows").value_or(false));
}

std::vector<LoadField> read_append_fields(const nlohmann::json &body, const std::vector<ColumnSpec> &columns,
                                          const std::vector<std::string> &headers) {
    const auto mapping = body.find("data");
    // A missing or non-array `data` is refused at once; an empty array passes and yields no
    // fields.
    if (mapping == body.end() || !mapping->is_array()) {
        throw ApiError(400, "invalid", "Map at least one field to a file column.")
            .with_field("data", "Map at least one field to a file column.");
    }
    FieldErrors errors;
    std::vector<LoadField> fields;
    // Errors are gathered for every item under paths such as data.2.selected and reported together
    // by errors.check() after the loop.
    for (std::size_t i = 0; i < mapping->size(); ++i) {
        const auto &item = (*mapping)[i];
        const auto at = "data." + std::to_string(i);
        if (!item.is_object()) {
            errors.add(at, "Each mapping names a field and a file column.");
            continue;
        }
        const auto field_id = item.value("id", nlohmann::json()).is_string() ? item["id"].get<std::string>() : "";
        const auto selected =
            item.value("selected", nlohmann::json()).is_string() ? item["selected"].get<std::string>() : "";
        const auto column =
            std::find_if(columns.begin(), columns.end(), [&](const ColumnSpec &c) { return c.column_id == field_id; });
        if (column == columns.end() || column->is_calculated_field) {
            errors.add(at + ".id", "Field " + std::to_string(i + 1) + " is not a loadable field of this object.");
            continue;
        }
        // A mapping with no file column chosen is skipped without error; that field is simply not
        // filled.
        if (selected.empty()) {
            continue;
        }
        const auto position = header_position(headers, selected);
        if (position == 0) {
            errors.add(at + ".selected", "The file has no column \"" + selected + "\".");
            continue;
        }
        // A field mapped twice keeps its first valid mapping; later ones are dropped without
        // error.
        if (std::none_of(fields.begin(), fields.end(),
                         [&](const auto &f) { return f.column.column_id == column->column_id; })) {
            fields.push_back({*column, position});
        }
    }
    errors.check();
    return fields;
}

FailedRows::FailedRows(const EngineConfig &config)
    : m_path(config.upload_dir() / ("failed-" + random_token() + ".csv")) {
    std::error_code ignored;
    fs::create_directories(m_path.parent_path(), ignored);
}

FailedRows::~FailedRows() {
    std::error_code ignored;
    // Runs whether or not the load was refused or any row was written; removing a path that was
    // never created only sets the ignored error code.
    fs::remove(m_path, ignored);
}

std::function<void(const std::string &)> FailedRows::writer() {
    // The lambda captures this, so it must not outlive the FailedRows; the file is opened on the
    // first refused row, so a load with no failures never creates it.
    return [this](const std::string &text) {
        if (!m_out.is_open()) {
            m_out.open(m_path, std::ios::binary | std::ios::trunc);
        }
        m_out << text;
    };
}

void FailedRows::refuse(Services &services, const WorkspaceRef &workspace, long long user, const std::string &name,
                        const LoadResult &result) {
    // Closing flushes the stream before store_file reads the path.
    m_out.close();
    const auto record = store_file(services, workspace, user, name + "_failed_rows.csv", m_path, true);
    std::string error = std::to_string(result.failed) + " row(s) failed validation";
    // For failed 5 and reasons ["a", "b"] the message is "5 row(s) failed validation: a; b; …";
    // the ellipsis appears only when more rows failed than reasons are listed.
    for (std::size_t i = 0; i < result.first_reasons.size(); ++i) {
        error += (i == 0 ? ": " : "; ") + result.first_reasons[i];
    }
    if (static_cast<std::size_t>(result.failed) > result.first_reasons.size()) {
        error += "; …";
    }
    // The download link is relative and built from the stored record's id.
    const nlohmann::json failed = {
        {"rows", result.failed},
        {"download_url", "foundry/filestore/" + record["id"].get<std::string>() + "/download"}};
    throw ApiError(400, "failed_rows", error).with("error", error).with_json("failed_rows", failed.dump());
}

} // namespace vantlock::api::foundry
