#include "modules/foundry/file_store.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/column_detection.hpp"
#include "modules/foundry/csv_reader.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <pqxx/tablewriter>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSniffBytes = 64 * 1024;
constexpr std::size_t kPreviewRows = 20;
constexpr std::size_t kReadChunk = 256 * 1024;

ApiError unreadable(std::string message) {
    return ApiError(400, "invalid_file", std::move(message)).with_field("file", "");
}

std::string staging_table(const std::string &id) {
    std::string hex;
    for (const char c : id) {
        if (c != '-') {
            hex += c;
        }
    }
    return "staging.\"file_" + hex + "\"";
}

std::string lower_extension(const std::string &name) {
    return ascii_lower(fs::path(name).extension().string());
}

nlohmann::json record_of(pqxx::transaction_base &tx, const std::string &id) {
    const auto rows = tx.exec_params(
        "SELECT json_build_object('id', id, 'file_name', file_name, 'headers', headers, 'columns', columns, "
        "  'data', preview, 'date_formats', date_formats, 'unique_columns', unique_columns, "
        "  'row_count', row_count, 'notes', notes, 'ragged_rows', ragged_rows, 'ragged_count', ragged_count, "
        "  'size', size_bytes, 'created_at', created_at)::text "
        "FROM uploaded_files WHERE id = $1::uuid",
        id);
    if (rows.empty()) {
        throw ApiError::not_found("file_missing", "There is no such uploaded file.");
    }
    return nlohmann::json::parse(rows[0][0].as<std::string>());
}

// A field in COPY's text format: the escapes it reads back as the same text.
void append_copy_text(std::string &line, std::string_view field) {
    for (const char c : field) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

// COPY ... FROM STDIN, a line of text format at a time. libpqxx 6.4's stream_to takes only tuples of a fixed
// size and keeps its raw-line writer private; the table writer is the one public way to hand COPY a line,
// deprecated there in favour of stream_to, which cannot do this yet.
class RowCopy {
public:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    RowCopy(pqxx::transaction_base &tx, const std::string &table) : m_writer(tx, table) {}
#pragma GCC diagnostic pop
    void write(const std::string &line) {
        m_writer.write_raw_line(line);
    }
    void complete() {
        m_writer.complete();
    }

private:
    pqxx::tablewriter m_writer;
};

// Reads the whole file into the staging table through COPY, one row at a time; answers the header names,
// the first rows and what the reader noticed.
struct Staged {
    std::vector<std::string> headers;
    std::vector<std::string> notes;
    nlohmann::json preview = nlohmann::json::array();
    nlohmann::json ragged = nlohmann::json::array();
    std::size_t ragged_count = 0;
    std::size_t rows = 0;
};

Staged stage_rows(pqxx::work &work, const fs::path &file, const std::string &table) {
    std::ifstream in(file, std::ios::binary);
    std::string head(kSniffBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto dialect = sniff_csv(head);
    if (!dialect) {
        throw unreadable(dialect.error());
    }
    Staged staged;
    bool named = false; // the first row names at least one column
    std::optional<RowCopy> copy;
    std::string line;
    CsvReader reader(*dialect, [&](std::vector<std::string> &fields, std::size_t row_line) {
        if (staged.headers.empty()) {
            named = std::any_of(fields.begin(), fields.end(), [](const auto &field) { return !trim(field).empty(); });
            auto clean = clean_headers(fields);
            staged.headers = std::move(clean.names);
            staged.notes = std::move(clean.notes);
            std::string columns = "_line bigint NOT NULL";
            for (std::size_t i = 1; i <= staged.headers.size(); ++i) {
                columns += ", c" + std::to_string(i) + " text NOT NULL";
            }
            work.exec0("CREATE TABLE " + table + " (" + columns + ")");
            copy.emplace(work, table);
            return true;
        }
        fields.resize(staged.headers.size()); // a ragged row is reported, and stored padded or cut
        if (staged.preview.size() < kPreviewRows) {
            staged.preview.push_back(fields);
        }
        line = std::to_string(row_line);
        for (const auto &field : fields) {
            line += '\t';
            append_copy_text(line, field);
        }
        copy->write(line);
        ++staged.rows;
        return true;
    });
    reader.feed(head);
    std::array<char, kReadChunk> chunk{};
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        reader.feed(std::string_view(chunk.data(), got));
    }
    const auto finished = reader.finish();
    if (copy) {
        copy->complete();
    }
    if (!finished) {
        throw unreadable(finished.error());
    }
    if (!named) {
        throw unreadable("The file has no header row.");
    }
    for (const auto &row : reader.ragged()) {
        staged.ragged.push_back({{"line", row.line}, {"fields", row.fields}});
    }
    staged.ragged_count = reader.ragged_count();
    return staged;
}

} // namespace

nlohmann::json store_upload(Services &services, RequestContext &ctx) {
    const UploadedFile *upload = nullptr;
    for (const auto &file : ctx.files) {
        if (file.field == "file") {
            upload = &file;
        }
    }
    if (upload == nullptr) {
        throw ApiError(400, "invalid", "Choose a file to upload.").with_field("file", "Choose a file to upload.");
    }
    if (upload->size == 0) {
        throw unreadable("The file is empty.");
    }
    const auto name = one_line(fs::path(upload->filename).filename().string());
    const auto extension = lower_extension(name);
    if (extension == ".xlsx" || extension == ".xlsm" || extension == ".xls") {
        throw unreadable("Excel workbooks cannot be read yet; save the sheet as CSV and upload that.");
    }
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    const auto id = work.exec_params1("INSERT INTO uploaded_files (file_name, size_bytes, created_by) "
                                      "VALUES ($1, $2, $3) RETURNING id::text",
                                      name.empty() ? std::string("upload") : name, static_cast<long long>(upload->size),
                                      ctx.current_caller().id)[0]
                        .as<std::string>();
    const auto folder = services.config.data_dir / "files" / workspace.id / id;
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(services.config.data_dir / "files", fs::perms::owner_all, error);
    const auto kept = folder / "original";
    fs::rename(upload->path, kept, error);
    if (error) {
        throw ApiError(500, "upload_failed", "The server could not keep the file.");
    }
    try {
        const auto table = staging_table(id);
        auto staged = stage_rows(work, kept, table);
        auto detected = detect_columns(work, table, staged.headers);
        work.exec_params0(
            "UPDATE uploaded_files SET headers = $2::jsonb, columns = $3::jsonb, date_formats = $4::jsonb, "
            "unique_columns = $5::jsonb, preview = $6::jsonb, row_count = $7, notes = $8::jsonb, "
            "ragged_rows = $9::jsonb, ragged_count = $10 WHERE id = $1::uuid",
            id, nlohmann::json(staged.headers).dump(), detected["columns"].dump(), detected["date_formats"].dump(),
            detected["unique_columns"].dump(), staged.preview.dump(), static_cast<long long>(staged.rows),
            nlohmann::json(staged.notes).dump(), staged.ragged.dump(), static_cast<long long>(staged.ragged_count));
        auto record = record_of(work, id);
        work.commit();
        log_info("workspace " + workspace.id + ": stored uploaded file " + id + " (" + std::to_string(staged.rows) +
                 " rows)");
        return record;
    } catch (...) {
        fs::remove_all(folder, error); // the transaction's rollback takes the rest
        throw;
    }
}

nlohmann::json read_stored_file(Services &services, RequestContext &ctx) {
    const auto id = std::string(ctx.param("id"));
    if (!looks_like_uuid(id)) {
        throw ApiError::not_found("file_missing", "There is no such uploaded file.");
    }
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::nontransaction read(*lease);
    return record_of(read, id);
}

} // namespace vantlock::api::foundry
