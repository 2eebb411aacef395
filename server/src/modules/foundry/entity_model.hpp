#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
class FieldErrors;
}

namespace vantlock::api::foundry {

// The formats a date column may be written in, in the order they are offered.
inline constexpr std::string_view kDateFormats[] = {
    "YYYY-MM-DD", "MM/DD/YYYY",          "DD/MM/YYYY",       "YYYY/MM/DD",  "MM-DD-YYYY",
    "DD-MM-YYYY", "YYYY-MM-DD HH:mm:ss", "MM/DD/YYYY HH:mm", "DD MMM YYYY",
};
bool is_date_format(std::string_view format);
// A date format with a time of day: such columns are stored as timestamps.
bool has_time_of_day(std::string_view format);

// One column of an entity as a request states it, or as the catalog holds it.
struct ColumnSpec {
    std::string column_id; // empty for a column the request adds
    std::string physical;  // f<n>, once saved
    std::string name;      // the file column it loads from (the display name given, for calculated columns)
    std::string display_name;
    std::string data_type; // "STRING", "NUMBER" or "DATE"
    std::optional<std::string> date_format;
    std::vector<std::string> tags;
    bool is_primary_key = false;
    bool is_calculated_field = false;
    bool is_business_relevant = false;
    nlohmann::json expression_blocks = nlohmann::json::array();
    std::string hyper_link;
    std::string order = "NONE";
    // Why the last refresh could not compute this calculated column; set by the refresh only.
    std::optional<std::string> formula_error;

    bool percent() const { return data_type == "NUMBER" && date_format == "percent"; }
    // The column's SQL type in the data table.
    std::string sql_type() const;
    // The type word the preview answers: STRING, NUMBER, PERCENT or DATE.
    std::string shown_type() const;
};

struct EntitySpec {
    std::string object_name;
    std::string display_name;
    std::string description;
    std::string entity_type = "custom";
    nlohmann::json source = nlohmann::json::object();
    std::vector<ColumnSpec> columns;
    bool is_snapshot_enabled = false;
    std::optional<std::string> snapshot_frequency;
    bool discard_failed_rows = false;

    const ColumnSpec &key() const; // the one primary-key column (validated)
};

// Reads and checks an entity body (create and update). Every problem is collected and thrown together as
// ApiError 400 "invalid", each under the field it concerns ("columns.2.display_name", "object_name").
EntitySpec read_entity_body(const nlohmann::json &body);

// The "columns" of a body (entity or time series): each read as a column body (the data type upper-cased, a
// percent kept as NUMBER with the format "percent", a date with one of the formats), display names unique in
// any case. Problems are added to `errors`; a missing or empty list, or one over 1000 columns, is thrown at once
// (`object_noun` begins the message: "An entity", "A time series").
std::vector<ColumnSpec> read_columns(const nlohmann::json &object, std::string_view object_noun, FieldErrors &errors);

// An object name data tables can be named by: `[a-z_][a-z0-9_]*`, at most 55 characters.
bool valid_object_name(std::string_view name);

// The data table of an object, schema-qualified and quoted: data."<object_name>". Only for checked names.
std::string data_table(std::string_view object_name);
// Its snapshot table: history."<object_name>".
std::string history_table(std::string_view object_name);
// A physical column name (f<n>), quoted.
std::string quoted_column(std::string_view physical);

// The catalog's view of one entity: its record, its columns in order.
struct StoredEntity {
    std::string id;
    std::string object_name;
    std::string display_name;
    nlohmann::json source;
    bool is_snapshot_enabled = false;
    std::optional<std::string> snapshot_frequency;
    long long row_count = 0;
    std::vector<ColumnSpec> columns;

    const ColumnSpec &key() const;
    const ColumnSpec *column(std::string_view column_id) const;
    std::string table() const { return data_table(object_name); }
};

// Reads an entity from the catalog, locking its row FOR UPDATE when `lock`; 404 "entity_missing" when there
// is none (or the id is not a uuid).
StoredEntity load_entity(pqxx::transaction_base &tx, std::string_view id, bool lock = false);

// The columns of a data object (entity or series) in order.
std::vector<ColumnSpec> load_columns(pqxx::transaction_base &tx, std::string_view object_id);
// The columns of several objects in one read, by object id (objects without columns are left out).
std::map<std::string, std::vector<ColumnSpec>> load_columns(pqxx::transaction_base &tx,
                                                            const std::vector<std::string> &object_ids);

// The columns of an object as the API shows them.
nlohmann::json columns_json(const std::vector<ColumnSpec> &columns);

} // namespace vantlock::api::foundry
