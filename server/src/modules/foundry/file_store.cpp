/*
 * Keeps uploaded files: store_file checks the size and extension, inserts an uploaded_files row,
 * and stores the original bytes under data_dir/files/<workspace>/<id>/original. stage_rows then
 * streams every row through a CSV or XLSX reader into a sink. The sink creates the staging table
 * from the header row and copies each later row into it with COPY. finish_stored_file detects the
 * column types, writes the summary back onto the record and answers it. All database work for one
 * upload runs in a single pqxx::work. On any failure the folder is removed and the uncommitted
 * transaction takes the record and the table with it. The read, download and remove paths find
 * files by the same staging_table name and folder layout.
 */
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
#include "modules/foundry/xlsx_reader.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <pqxx/tablewriter>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

// The bytes sniff_csv sees to pick the dialect; these same bytes are then fed to the reader first,
// so nothing is read twice.
constexpr std::size_t kSniffBytes = 64 * 1024;
// Rows kept in the record at upload time.
constexpr std::size_t kPreviewRows = 20;
// Rows read back from the staging table when a stored file is opened with read_stored_file.
constexpr std::size_t kFullPreviewRows = 500;
constexpr std::size_t kReadChunk = 256 * 1024;

// Every unreadable-file refusal is a 400 "invalid_file" tied to the form's file field, with an
// empty field message.
ApiError unreadable(std::string message) {
    return ApiError(400, "invalid_file", std::move(message)).with_field("file", "");
}

// Only the final extension is taken: "report.tar.CSV" gives ".csv".
std::string lower_extension(const std::string &name) {
    return ascii_lower(fs::path(name).extension().string());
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
    // Constructing the writer starts the COPY, so the table must already exist; the sink creates
    // it just before emplacing this.
    RowCopy(pqxx::transaction_base &tx, const std::string &table) : m_writer(tx, table) {}
#pragma GCC diagnostic pop
    void write(const std::string &line) {
        m_writer.write_raw_line(line);
    }
    void complete() {
        // Ends the COPY. stage_rows calls it before finish_stored_file issues any other statement
        // on the same transaction.
        m_writer.complete();
    }

private:
    pqxx::tablewriter m_writer;
};

// Reads a delimited text file, header first, into `sink`; the ragged rows go to `staged`.
void read_delimited(const fs::path &file, const CsvReader::RowSink &sink, StagedTable &staged) {
    // Opened in binary so the reader sees line endings exactly as stored.
    std::ifstream in(file, std::ios::binary);
    std::string head(kSniffBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Shrinks the buffer to what was really read; a 3 KB file leaves head at 3 KB, not 64 KB.
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto dialect = sniff_csv(head);
    if (!dialect) {
        // A dialect that cannot be sniffed refuses the file before any row reaches the sink, so no
        // staging table is made.
        throw unreadable(dialect.error());
    }
    CsvReader reader(*dialect, sink);
    reader.feed(head);
    std::array<char, kReadChunk> chunk{};
    // The final short read sets the stream's fail state but still reports a nonzero gcount, so
    // that last chunk is fed before the loop ends.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        reader.feed(std::string_view(chunk.data(), got));
    }
    // finish can still refuse the file at the end, after rows have already been copied; the
    // caller's rollback removes them.
    if (const auto finished = reader.finish(); !finished) {
        throw unreadable(finished.error());
    }
    // The ragged rows are taken only after finish, once every row has been seen.
    staged.ragged = reader.ragged();
    staged.ragged_count = reader.ragged_count();
}

// Reads the first worksheet of a workbook, header first, into `sink`; the ragged rows go to `staged`.
void read_workbook(const fs::path &file, const CsvReader::RowSink &sink, StagedTable &staged) {
    const auto read = read_xlsx(file, sink);
    if (!read) {
        throw unreadable(read.error());
    }
    // Workbook reading leaves `preview` and `profile` as stage_rows set them, so the sink fills
    // both just as it does for text.
    staged.ragged = read->ragged;
    staged.ragged_count = read->ragged_count;
}

// Reads the whole file into the staging table through COPY, one row at a time.
StagedTable stage_rows(pqxx::work &work, const fs::path &file, const std::string &table, bool workbook) {
    // The preview is made non-empty up front, so finish_stored_file takes these rows and does not
    // read them back from the table.
    StagedTable staged;
    staged.preview.emplace();
    bool named = false; // the first row names at least one column
    std::optional<RowCopy> copy;
    std::string line;
    // The first row to reach the sink is the header. It fixes the cleaned names, creates the table
    // with one text column per name plus _line, and opens the COPY. It is not copied as data.
    const CsvReader::RowSink sink = [&](std::vector<std::string> &fields, std::size_t row_line) {
        if (!copy) {
            // Judged on the raw fields before cleaning, so a header of only blank cells counts as
            // no header even if clean_headers gives those cells names.
            named = std::any_of(fields.begin(), fields.end(), [](const auto &field) { return !trim(field).empty(); });
            auto clean = clean_headers(fields);
            staged.headers = std::move(clean.names);
            staged.notes = std::move(clean.notes);
            // Columns are numbered c1..cN, so header text never reaches the SQL; for three headers
            // the statement is "CREATE TABLE … (_line bigint NOT NULL, c1 text NOT NULL, c2 text
            // NOT NULL, c3 text NOT NULL)".
            std::string columns = "_line bigint NOT NULL";
            for (std::size_t i = 1; i <= staged.headers.size(); ++i) {
                columns += ", c" + std::to_string(i) + " text NOT NULL";
            }
            work.exec0("CREATE TABLE " + table + " (" + columns + ")");
            copy.emplace(work, table);
            staged.profile.emplace(staged.headers.size());
            return true;
        }
        // For three headers, a row of five fields keeps the first three, and a row of two gets an
        // empty third; every stored row is exactly as wide as the header.
        fields.resize(staged.headers.size()); // a ragged row is reported, and stored padded or cut
        staged.profile->add(fields);
        if (staged.preview->size() < kPreviewRows) {
            staged.preview->push_back(fields);
        }
        // _line is the reader's line number for the row, which lets first_staged_rows restore file
        // order with ORDER BY _line.
        line = std::to_string(row_line);
        for (const auto &field : fields) {
            line += '\t';
            append_copy_text(line, field);
        }
        copy->write(line);
        ++staged.rows;
        return true;
    };
    if (workbook) {
        read_workbook(file, sink, staged);
    } else {
        read_delimited(file, sink, staged);
    }
    // No COPY exists when no row ever reached the sink, for instance a file the reader found no
    // rows in; the check below then refuses it.
    if (copy) {
        copy->complete();
    }
    // The table may already exist here; the throw reaches store_file, whose uncommitted
    // transaction is rolled back.
    if (!named) {
        throw unreadable("The file has no header row.");
    }
    return staged;
}

// The first rows of a staging table of `width` columns, in file order, as lists of values.
nlohmann::json first_staged_rows(pqxx::transaction_base &tx, const std::string &table, std::size_t width,
                                 std::size_t limit) {
    // Builds "c1, c2, c3" for a width of 3; a width of 0 would leave an empty select list.
    std::string columns;
    for (std::size_t i = 1; i <= width; ++i) {
        columns += (i > 1 ? ", c" : "c") + std::to_string(i);
    }
    auto rows = nlohmann::json::array();
    for (const auto &row :
         tx.exec("SELECT " + columns + " FROM " + table + " ORDER BY _line LIMIT " + std::to_string(limit))) {
        auto &values = rows.emplace_back(nlohmann::json::array());
        for (const auto &field : row) {
            values.push_back(field.as<std::string>());
        }
    }
    return rows;
}

// Reads the staged rows back through COPY to profile their columns, for sources that filled the table in SQL.
ColumnProfile profile_of(pqxx::transaction_base &tx, const std::string &table, const StagedTable &staged) {
    // Used when a source filled the table in SQL and kept no profile; it reads every row back
    // through COPY.
    ColumnProfile profile(staged.headers.size());
    std::vector<std::string> columns;
    for (std::size_t i = 1; i <= staged.headers.size(); ++i) {
        columns.push_back("c" + std::to_string(i));
    }
    pqxx::stream_from rows(tx, table, columns.begin(), columns.end());
    std::string line;
    std::vector<std::string> fields(staged.headers.size());
    while (rows.get_raw_line(line)) {
        // COPY's text format: fields split by tabs, with backslash escapes (no NULLs: the columns are NOT NULL).
        std::size_t at = 0;
        for (auto &field : fields) {
            field.clear();
            for (; at < line.size() && line[at] != '\t'; ++at) {
                if (line[at] != '\\' || at + 1 == line.size()) {
                    field += line[at];
                    continue;
                }
                switch (line[++at]) {
                case 't':
                    field += '\t';
                    break;
                case 'n':
                    field += '\n';
                    break;
                case 'r':
                    field += '\r';
                    break;
                default:
                    field += line[at];
                }
            }
            // Steps over the tab that ended this field; past the last field it only moves `at`
            // beyond the line.
            ++at;
        }
        profile.add(fields);
    }
    // Ends the COPY-out before the caller runs other statements on the transaction.
    rows.complete();
    return profile;
}

} // namespace

// Drops the dashes of the id and double-quotes the name inside the staging schema, so "1b2c…-…"
// becomes staging."file_1b2c…". The id is used as given, without a check here.
std::string staging_table(const std::string &file_id) {
    std::string hex;
    for (const char c : file_id) {
        if (c != '-') {
            hex += c;
        }
    }
    return "staging.\"file_" + hex + "\"";
}

nlohmann::json stored_file_record(pqxx::transaction_base &tx, const std::string &file_id) {
    // The uuid check comes before the query, so an id such as "abc" gets the same 404 as a missing
    // file instead of a failed ::uuid cast.
    if (!looks_like_uuid(file_id)) {
        throw ApiError::not_found("file_missing", "There is no such uploaded file.");
    }
    // PostgreSQL builds the whole record as JSON text in one go; it is parsed once here into
    // nlohmann::json.
    const auto rows = tx.exec_params(
        "SELECT json_build_object('id', id, 'file_name', file_name, 'headers', headers, 'columns', columns, "
        "  'data', preview, 'date_formats', date_formats, 'unique_columns', unique_columns, "
        "  'row_count', row_count, 'notes', notes, 'ragged_rows', ragged_rows, 'ragged_count', ragged_count, "
        "  'size', size_bytes, 'created_at', created_at)::text "
        "FROM uploaded_files WHERE id = $1::uuid",
        file_id);
    if (rows.empty()) {
        throw ApiError::not_found("file_missing", "There is no such uploaded file.");
    }
    return nlohmann::json::parse(rows[0][0].as<std::string>());
}

std::string new_stored_file(pqxx::work &work, const std::string &file_name, std::uintmax_t size, long long created_by) {
    // A creator of 0 is stored as NULL by nullif, and an empty file name is stored as "upload".
    return work
        .exec_params1("INSERT INTO uploaded_files (file_name, size_bytes, created_by) "
                      "VALUES ($1, $2, nullif($3::bigint, 0)) RETURNING id::text",
                      file_name.empty() ? std::string("upload") : file_name, static_cast<long long>(size),
                      created_by)[0]
        .as<std::string>();
}

nlohmann::json finish_stored_file(pqxx::work &work, const std::string &file_id, const StagedTable &staged) {
    const auto table = staging_table(file_id);
    nlohmann::json preview = nlohmann::json::array();
    // Sources that streamed their rows kept a preview; sources that filled the table in SQL have
    // none, and their first rows are read back.
    if (staged.preview) {
        preview = *staged.preview;
    } else {
        preview = first_staged_rows(work, table, staged.headers.size(), kPreviewRows);
    }
    nlohmann::json ragged = nlohmann::json::array();
    for (const auto &row : staged.ragged) {
        ragged.push_back({{"line", row.line}, {"fields", row.fields}});
    }
    // profile_of is only called when the source kept no profile, since it reads the whole table
    // again.
    const auto detected =
        detect_columns(work, table, staged.headers, staged.profile ? *staged.profile : profile_of(work, table, staged));
    // $1 is the file id and the rest follow in the order of the SET list; JSON values go in as
    // dumped text and are cast to jsonb by the statement.
    work.exec_params0("UPDATE uploaded_files SET headers = $2::jsonb, columns = $3::jsonb, date_formats = $4::jsonb, "
                      "unique_columns = $5::jsonb, preview = $6::jsonb, row_count = $7, notes = $8::jsonb, "
                      "ragged_rows = $9::jsonb, ragged_count = $10 WHERE id = $1::uuid",
                      file_id, nlohmann::json(staged.headers).dump(), detected["columns"].dump(),
                      detected["date_formats"].dump(), detected["unique_columns"].dump(), preview.dump(),
                      static_cast<long long>(staged.rows), nlohmann::json(staged.notes).dump(), ragged.dump(),
                      static_cast<long long>(staged.ragged_count));
    // Re-read inside the same transaction, so the answer already shows the update above before it
    // is committed.
    return stored_file_record(work, file_id);
}

nlohmann::json store_file(Services &services, RequestContext &ctx, const std::string &file_name, const fs::path &source,
                          bool move) {
    // Takes the workspace and the caller from the request and does the work in the overload below.
    return store_file(services, ctx.current_workspace(), ctx.current_caller().id, file_name, source, move);
}

nlohmann::json store_file(Services &services, const WorkspaceRef &workspace, long long user,
                          const std::string &file_name, const fs::path &source, bool move) {
    std::error_code error;
    // A size that cannot be read is treated as a server fault (500), not as a bad file.
    const auto size = fs::file_size(source, error);
    if (error) {
        throw ApiError(500, "upload_failed", "The server could not read the file.");
    }
    if (size == 0) {
        throw unreadable("The file is empty.");
    }
    // The check uses the size on disk, before any record or folder exists, so an oversized file
    // leaves nothing behind.
    if (size > services.config.upload_limit) {
        throw ApiError(413, "too_large",
                       "The file is larger than the " + std::to_string(services.config.upload_limit) +
                           " bytes allowed.");
    }
    // Only the last path component of the client's name is kept, passed through one_line; the
    // extension is read from that cleaned name.
    const auto name = one_line(fs::path(file_name).filename().string());
    const auto extension = lower_extension(name);
    // .xls is refused by name alone, before any record or folder exists.
    if (extension == ".xls") {
        throw unreadable("Old-style .xls workbooks cannot be read; save the sheet as .xlsx or CSV and upload that.");
    }
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    // The record is inserted first because its id names both the folder and the staging table.
    const auto id = new_stored_file(work, name, size, user);
    const auto folder = services.config.data_dir / "files" / workspace.id / id;
    fs::create_directories(folder, error);
    // These two calls share `error` with the rename or copy below, which overwrites it, so only
    // the rename or copy result is tested.
    fs::permissions(services.config.data_dir / "files", fs::perms::owner_all, error);
    const auto kept = folder / "original";
    // `move` renames the source, such as a multipart upload's temporary file; otherwise the source
    // is copied and stays where it was.
    if (move) {
        fs::rename(source, kept, error);
    } else {
        fs::copy_file(source, kept, error);
    }
    if (error) {
        // The transaction is not committed, so leaving this function by the throw also drops the
        // record inserted above when `work` is destroyed.
        fs::remove_all(folder, error);
        throw ApiError(500, "upload_failed", "The server could not keep the file.");
    }
    try {
        const auto started = std::chrono::steady_clock::now();
        // Only .xlsx and .xlsm are read as workbooks; any other extension, or none, is read as
        // delimited text.
        const auto staged = stage_rows(work, kept, staging_table(id), extension == ".xlsx" || extension == ".xlsm");
        const auto read = std::chrono::steady_clock::now();
        auto record = finish_stored_file(work, id, staged);
        // Committed before logging, so a logging problem can't undo a stored file.
        work.commit();
        const auto ms = [](auto from, auto to) {
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
        };
        log_info("workspace " + workspace.id + ": stored file " + id + " (" + std::to_string(staged.rows) +
                 " rows; read and copied in " + ms(started, read) + " ms, detected and recorded in " +
                 ms(read, std::chrono::steady_clock::now()) + " ms)");
        return record;
    } catch (...) {
        // Rethrows the original error after removing the folder, so an ApiError from reading keeps
        // its status and message.
        fs::remove_all(folder, error); // the transaction's rollback takes the rest
        throw;
    }
}

void remove_stored_file(Services &services, const WorkspaceRef &workspace, const std::string &file_id) {
    // An id that is not a uuid can't name a stored file, so there is nothing to remove.
    if (!looks_like_uuid(file_id)) {
        return;
    }
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        // The table drop and the record delete commit together; IF EXISTS lets a file whose
        // staging table is already gone still lose its record.
        work.exec0("DROP TABLE IF EXISTS " + staging_table(file_id));
        work.exec_params0("DELETE FROM uploaded_files WHERE id = $1::uuid", file_id);
        work.commit();
    }
    std::error_code error;
    // Runs only after the commit; a disk error is logged and not thrown, so the caller still sees
    // success.
    fs::remove_all(services.config.data_dir / "files" / workspace.id / file_id, error);
    if (error) {
        log_warn("workspace " + workspace.id + ": stored file " + file_id +
                 " could not be deleted from disk: " + error.message());
    }
}

nlohmann::json store_upload(Services &services, RequestContext &ctx) {
    const auto *upload = ctx.file("file");
    if (upload == nullptr) {
        throw ApiError(400, "invalid", "Choose a file to upload.").with_field("file", "Choose a file to upload.");
    }
    // The multipart temporary file is moved into the store rather than copied.
    return store_file(services, ctx, upload->filename, upload->path, true);
}

nlohmann::json read_stored_file(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    // A nontransaction is enough for two reads that don't need to see one snapshot.
    pqxx::nontransaction read(*lease);
    auto record = stored_file_record(read, std::string(ctx.param("id")));
    // The upload answered the first rows; a preview shows more, read back from the staged table.
    const auto table = staging_table(record["id"].get<std::string>());
    // With no headers, or with the staging table gone, the record is answered with the preview it
    // stored at upload.
    if (record["headers"].empty() ||
        read.exec_params1("SELECT to_regclass($1) IS NOT NULL", table)[0].as<bool>() == false) {
        return record;
    }
    // Replaces the upload-time "data" with up to 500 rows in file order.
    record["data"] = first_staged_rows(read, table, record["headers"].size(), kFullPreviewRows);
    return record;
}

Response download_stored_file(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    std::string name;
    std::string id;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::nontransaction read(*lease);
        const auto record = stored_file_record(read, std::string(ctx.param("id")));
        id = record["id"].get<std::string>();
        name = record["file_name"].get<std::string>();
    }
    // The path is built from the workspace and the record's own id, not from the request text.
    const auto path = services.config.data_dir / "files" / workspace.id / id / "original";
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        // A record whose original is gone from disk answers 404, not 500.
        throw ApiError::not_found("file_missing", "The file is no longer available.");
    }
    // The name travels as a quoted parameter: quotes and line breaks cannot end it early.
    std::string quoted;
    // Each quote or backslash becomes "_", so a name like a"b.csv is sent as a_b.csv.
    for (const char c : one_line(name)) {
        quoted += c == '"' || c == '\\' ? '_' : c;
    }
    Response response;
    response.file = path;
    response.file_size = size;
    // Only .csv gets a text type; every other file, workbooks included, is sent as raw bytes.
    response.content_type = lower_extension(name) == ".csv" ? "text/csv; charset=utf-8" : "application/octet-stream";
    response.headers.set("Content-Disposition", "attachment; filename=\"" + quoted + "\"");
    return response;
}

} // namespace vantlock::api::foundry
