#pragma once

#include "http/http_types.hpp"
#include "modules/foundry/column_detection.hpp"
#include "modules/foundry/csv_reader.hpp"

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <pqxx/transaction>
#include <string>
#include <vector>

namespace vantlock::api {
struct Services;
struct WorkspaceRef;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// POST foundry/filestore/ (multipart, field "file"): the file is kept under files/<workspace>/<id>/ in the
// data folder, its rows staged with COPY, its columns detected; answers the uploaded-file record. Nothing is
// kept of a file that cannot be read.
nlohmann::json store_upload(Services &services, RequestContext &ctx);

// GET foundry/filestore/<id>: the stored record, with a longer preview.
nlohmann::json read_stored_file(Services &services, RequestContext &ctx);

// GET foundry/filestore/<id>/download: the stored original under its own name (failed-row files, for one).
Response download_stored_file(Services &services, RequestContext &ctx);

// What every import source ends in: the file at `source` becomes a stored file named `file_name`, read as
// an Excel workbook when the name ends in .xlsx or .xlsm and as delimited text otherwise. `source` is moved
// into the store when `move` is set, else copied. Throws ApiError 400 "invalid_file" for a file that cannot
// be read, leaving nothing behind; answers the uploaded-file record.
nlohmann::json store_file(Services &services, RequestContext &ctx, const std::string &file_name,
                          const std::filesystem::path &source, bool move);
// The same for work outside a request (a watched folder's scan): the workspace and the user it is kept for
// (0 for no one: a watch whose author has since been removed).
nlohmann::json store_file(Services &services, const WorkspaceRef &workspace, long long user,
                          const std::string &file_name, const std::filesystem::path &source, bool move);

// Removes a stored file: its staged rows, its record and the original bytes (the record first, so a file that
// cannot be deleted from disk is at least no longer offered). Nothing happens for a file that is already gone.
void remove_stored_file(Services &services, const WorkspaceRef &workspace, const std::string &file_id);

// What a source staged: the cleaned header names and what cleaning them changed, how many rows, the first
// rows when the source kept them (else they are read back from the table), and the ragged rows.
struct StagedTable {
    std::vector<std::string> headers;
    std::vector<std::string> notes;
    std::size_t rows = 0;
    std::optional<std::vector<std::vector<std::string>>> preview;
    std::vector<RaggedRow> ragged;
    std::size_t ragged_count = 0;
    // What the rows said about the columns as they passed, when the source streamed them; else read back.
    std::optional<ColumnProfile> profile;
};

// The staging table of a stored file (schema-qualified and quoted): `_line` and c1..cN, all text.
std::string staging_table(const std::string &file_id);

// Finishes a stored file whose staging table holds its rows: detects the columns, writes the record and
// answers it. Used by sources that fill the staging table themselves (the row filter).
nlohmann::json finish_stored_file(pqxx::work &work, const std::string &file_id, const StagedTable &staged);

// A new, empty record for a stored file; answers its id.
std::string new_stored_file(pqxx::work &work, const std::string &file_name, std::uintmax_t size, long long created_by);

// The record of a stored file; 404 "file_missing" when there is none.
nlohmann::json stored_file_record(pqxx::transaction_base &tx, const std::string &file_id);

} // namespace vantlock::api::foundry
