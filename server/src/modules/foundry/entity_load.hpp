#pragma once

#include "modules/foundry/entity_model.hpp"

#include <filesystem>
#include <functional>
#include <pqxx/transaction>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

// The SQL expression that reads `raw` (trimmed text, or NULL for an empty cell) as a value of the column's
// type, or NULL when the text is not one. Every conversion is guarded by the pattern it needs, so no value can
// make the statement fail; a date must be a real calendar day.
std::string typed_value_sql(const ColumnSpec &column, const std::string &raw);

// The quick path's reading: plain casts that stop the statement on a value they cannot read, for files
// without a bad row. Whatever it accepts, `typed_value_sql` reads the same.
std::string strict_value_sql(const ColumnSpec &column, const std::string &raw);

// One column of a load and the staged file column it reads (1-based: staging column c<n>).
struct LoadField {
    ColumnSpec column;
    std::size_t file_column = 0;
};

// A column a load writes beside its fields, computed per row: `value` is SQL over the converted values of the
// row (`load_value(i)` for field i) and over the load's joins.
struct LoadExtra {
    std::string column; // quoted
    std::string value;
};

// A field no row may leave empty, and what the reason calls it ("Primary date" gives `Primary date "Day" is
// empty`). A value that is there but does not convert fails for that reason instead.
struct RequiredField {
    std::size_t field = 0;
    std::string label;
};

struct LoadRequest {
    std::string table;   // the data table, quoted
    std::string staging; // the staged file, quoted
    // The fields loaded. A field whose column is the primary key makes the load keyed: its key may not be empty
    // or repeat within the file.
    std::vector<LoadField> fields;
    long long load_id = 0;
    bool discard_failed = false;
    // Rows with a key already held update it (keyed appends; the caller holds the object locked); else every
    // row is new.
    bool upsert = false;
};

// What a load writes and checks beyond its fields (a time series' record and date).
struct LoadAdditions {
    std::vector<RequiredField> required;
    std::vector<LoadExtra> extra;
    // Joined to the converted rows (alias `v`) for the extra columns to read: complete "LEFT JOIN ... ON ..."
    // clauses.
    std::string joins;
};

// How an extra column or a join of a load names the converted value of field `index`.
std::string load_value(std::size_t index);

struct LoadResult {
    long long inserted = 0;
    long long updated = 0;
    long long failed = 0;
    // The first reasons, "line <n>: <why>", for the message.
    std::vector<std::string> first_reasons;
    // Rows failed and nothing was written: the caller rolls back and offers the failed rows.
    bool refused = false;
};

// Loads the staged rows into the data table as set-based SQL, within the caller's transaction. Rows whose
// values do not convert, whose key or required fields are empty, or whose key repeats a later row of the file
// fail with their reason. When rows fail and `discard_failed` is off, nothing is written and the failed rows
// (the file's columns plus "error") are handed to `write_failed` as CSV text in pieces, header first.
LoadResult load_rows(pqxx::work &work, const LoadRequest &request, const std::vector<std::string> &file_headers,
                     const std::function<void(const std::string &)> &write_failed, const LoadAdditions &additions = {});

// A sentence for the user about a load that went through.
std::string load_message(const LoadResult &result);

} // namespace vantlock::api::foundry
