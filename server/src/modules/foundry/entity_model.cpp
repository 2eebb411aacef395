/*
 * Validates entity definitions sent as JSON and reads stored definitions back from the catalog.
 * read_entity_body checks the top-level fields and hands the column array to read_columns and
 * read_column, which collect every problem into one FieldErrors. It then applies the rules between
 * columns (one primary key, one primary_name tag, kpi only on numbers) before calling
 * errors.check(). load_entity and the two load_columns overloads rebuild StoredEntity and
 * ColumnSpec from entities, data_objects and object_columns through one shared select list, and
 * columns_json writes columns back out. Small helpers form the SQL names of an object's data and
 * history tables and quote physical column names.
 */
#include "modules/foundry/entity_model.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"

#include <algorithm>
#include <map>
#include <pqxx/pqxx>
#include <set>

namespace vantlock::api::foundry {

namespace {

// The longest object name that valid_object_name accepts; the error message in read_entity_body
// repeats the number.
constexpr std::size_t kMaxObjectName = 55;
constexpr std::size_t kMaxColumns = 1000; // PostgreSQL allows 1600 columns a table; leave room for bookkeeping
// The largest tag list read_column accepts for one column; its error message repeats the number.
constexpr std::size_t kMaxTags = 30;

// Builds the error path for a column field, counting from 0: field(2, "name") gives
// "columns.2.name", while messages count columns from 1.
std::string field(std::size_t index, std::string_view name) {
    return "columns." + std::to_string(index) + "." + std::string(name);
}

// "BELL" is an older spelling; anything unknown means no direction.
std::string read_order(const nlohmann::json &value) {
    if (!value.is_string()) {
        return "NONE";
    }
    const auto order = value.get<std::string>();
    if (order == "BELL") {
        return "BELL_CURVE";
    }
    return order == "HIGHER" || order == "LOWER" || order == "BELL_CURVE" ? order : "NONE";
}

// Only a JSON true counts. A missing key, the string "true" or the number 1 all give false.
bool flag(const nlohmann::json &object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Returns early only for a non-object. Otherwise each bad value adds an error and reading goes on,
// so the caller can report the problems of every column at once.
ColumnSpec read_column(const nlohmann::json &item, std::size_t index, FieldErrors &errors) {
    ColumnSpec column;
    if (!item.is_object()) {
        errors.add(field(index, ""), "Column " + std::to_string(index + 1) + " is not an object.");
        return column;
    }
    column.column_id = text_field(item, "column_id", "Column id", 64, errors);
    // An empty id is accepted; a non-empty one must look like a UUID.
    if (!column.column_id.empty() && !looks_like_uuid(column.column_id)) {
        errors.add(field(index, "column_id"), "Column " + std::to_string(index + 1) + " has an unknown id.");
    }
    column.name = text_field(item, "name", "Column name", 500, errors);
    column.display_name = text_field(item, "display_name", "Display name", 200, errors);
    if (column.display_name.empty()) {
        errors.add(field(index, "display_name"), "Every column needs a display name.");
    }
    if (column.name.empty()) {
        // When no name is sent, the display name is used as the name.
        column.name = column.display_name;
    }
    column.data_type = text_field(item, "data_type", "Data type", 20, errors);
    // The type is upper-cased before it is compared, so "number" and "Number" are both accepted.
    std::transform(column.data_type.begin(), column.data_type.end(), column.data_type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto format = text_field(item, "date_format", "Date format", 40, errors);
    if (column.data_type == "PERCENT") { // the editor's word, accepted as what it means
        column.data_type = "NUMBER";
        format = "percent";
    }
    if (column.data_type != "STRING" && column.data_type != "NUMBER" && column.data_type != "DATE") {
        errors.add(field(index, "data_type"),
                   "Column \"" + column.display_name + "\" needs a data type: STRING, NUMBER or DATE.");
    }
    // DATE keeps its format even when it is invalid (the error is recorded). NUMBER keeps only
    // "percent". Any other format text is dropped, so a STRING column never has a date_format.
    if (column.data_type == "DATE") {
        if (!is_date_format(format)) {
            errors.add(field(index, "date_format"), "Pick a date format for every Date column.");
        }
        column.date_format = format;
    } else if (column.data_type == "NUMBER" && format == "percent") {
        column.date_format = format;
    }
    // A missing or null tags value means no tags. The size limit is checked before duplicates are
    // removed, so 31 entries fail even if some repeat. Duplicates are then dropped, keeping the
    // first occurrence.
    if (const auto tags = item.find("tags"); tags != item.end() && !tags->is_null()) {
        if (!tags->is_array() || tags->size() > kMaxTags ||
            !std::all_of(tags->begin(), tags->end(), [](const auto &tag) {
                return tag.is_string() && !tag.template get<std::string>().empty() &&
                       tag.template get<std::string>().size() <= 60;
            })) {
            errors.add(field(index, "tags"), "Tags are a list of at most 30 short names.");
        } else {
            for (const auto &tag : *tags) {
                const auto name = tag.get<std::string>();
                if (std::find(column.tags.begin(), column.tags.end(), name) == column.tags.end()) {
                    column.tags.push_back(name);
                }
            }
        }
    }
    column.is_primary_key = flag(item, "is_primary_key");
    column.is_calculated_field = flag(item, "is_calculated_field");
    column.is_business_relevant = flag(item, "is_business_relevant");
    // A non-array expression_blocks is ignored, leaving the column's default value.
    if (const auto blocks = item.find("expression_blocks"); blocks != item.end() && blocks->is_array()) {
        column.expression_blocks = *blocks;
    }
    column.hyper_link = text_field(item, "hyper_link", "Custom link", 64, errors);
    // A missing order becomes a JSON null, which read_order maps to "NONE".
    column.order = read_order(item.value("order", nlohmann::json()));
    return column;
}

} // namespace

bool is_date_format(std::string_view format) {
    return std::find(std::begin(kDateFormats), std::end(kDateFormats), format) != std::end(kDateFormats);
}

bool has_time_of_day(std::string_view format) {
    // A format with hours gives a timestamp column; "YYYY-MM-DD HH:mm:ss" and "MM/DD/YYYY HH:mm"
    // both contain "HH".
    return format.find("HH") != std::string_view::npos;
}

std::string ColumnSpec::sql_type() const {
    // Without a date_format, a DATE column maps to date.
    if (data_type == "NUMBER") {
        return "numeric";
    }
    if (data_type == "DATE") {
        return has_time_of_day(date_format.value_or("")) ? "timestamp" : "date";
    }
    return "text";
}

std::string ColumnSpec::shown_type() const {
    // Reports PERCENT for columns where percent() holds, giving back the editor's word that
    // read_column turned into NUMBER.
    return percent() ? "PERCENT" : data_type;
}

const ColumnSpec &EntitySpec::key() const {
    // Precondition: at least one column is flagged as primary key, which read_entity_body
    // requires; the find result is dereferenced unchecked.
    return *std::find_if(columns.begin(), columns.end(), [](const auto &c) { return c.is_primary_key; });
}

bool valid_object_name(std::string_view name) {
    // Examples: "sales_2" passes, while "2sales", "Sales" and a 56-character name fail. The empty
    // name fails too.
    if (name.empty() || name.size() > kMaxObjectName || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::string data_table(std::string_view object_name) {
    // Places the name inside double quotes in the data schema without escaping: "orders" gives
    // data."orders".
    return "data.\"" + std::string(object_name) + "\"";
}

std::string history_table(std::string_view object_name) {
    return "history.\"" + std::string(object_name) + "\"";
}

std::string quoted_column(std::string_view physical) {
    // Wraps the physical name in double quotes as it stands, with no escaping.
    return "\"" + std::string(physical) + "\"";
}

std::vector<ColumnSpec> read_columns(const nlohmann::json &object, std::string_view object_noun, FieldErrors &errors) {
    // Duplicate display names are compared trimmed and ASCII-lowered, so "Amount" and " amount"
    // clash and the message shows "amount". Empty names skip this check, since read_column already
    // reports them.
    std::vector<ColumnSpec> read;
    const auto columns = object.find("columns");
    // A columns value that is missing, not an array or empty, and a list longer than kMaxColumns,
    // each call errors.check() before the loop.
    if (columns == object.end() || !columns->is_array() || columns->empty()) {
        errors.add("columns", std::string(object_noun) + " needs at least one column.");
        errors.check();
    }
    if (columns->size() > kMaxColumns) {
        errors.add("columns", std::string(object_noun) + " can have at most 1000 columns.");
        errors.check();
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < columns->size(); ++i) {
        auto column = read_column((*columns)[i], i, errors);
        const auto folded = ascii_lower(trim(column.display_name));
        if (!folded.empty() && !seen.insert(folded).second) {
            errors.add(field(i, "display_name"), "Display name \"" + folded + "\" is used twice.");
        }
        read.push_back(std::move(column));
    }
    return read;
}

EntitySpec read_entity_body(const nlohmann::json &body) {
    const auto &object = require_object(body);
    FieldErrors errors;
    EntitySpec spec;
    spec.object_name = text_field(object, "object_name", "Object name", 200, errors);
    // The message depends on length: a name over 55 characters gets the length message, and every
    // other failure, including an empty name, gets the character rule.
    if (!valid_object_name(spec.object_name)) {
        errors.add("object_name", spec.object_name.size() > kMaxObjectName
                                      ? "The object name can be at most 55 characters long."
                                      : "Lowercase letters, digits and underscores; must not start with a digit.");
    }
    spec.display_name = text_field(object, "display_name", "Display name", 200, errors);
    // The display name's length is counted in UTF-8 characters, not bytes.
    if (utf8_length(spec.display_name) < 2) {
        errors.add("display_name", "Enter a display name (2+ characters).");
    }
    spec.description = text_field(object, "description", "Description", 5000, errors);
    spec.entity_type = text_field(object, "entity_type", "Entity type", 40, errors);
    if (spec.entity_type.empty()) {
        spec.entity_type = "custom";
    }
    if (const auto source = object.find("source"); source != object.end() && source->is_object()) {
        spec.source = *source;
    }
    spec.is_snapshot_enabled = flag(object, "is_snapshot_enabled");
    // The frequency is read only when snapshots are on; otherwise snapshot_frequency is left
    // unset.
    if (spec.is_snapshot_enabled) {
        const auto frequency = text_field(object, "snapshot_frequency", "Snapshot frequency", 20, errors);
        if (frequency != "WEEKLY" && frequency != "MONTHLY") {
            errors.add("snapshot_frequency", "Snapshots are taken WEEKLY or MONTHLY.");
        }
        spec.snapshot_frequency = frequency;
    }
    // Both spellings of the flag are accepted; either one set to true turns it on.
    spec.discard_failed_rows = flag(object, "discard_failed_rows") || flag(object, "discardFailedRows");

    spec.columns = read_columns(object, "An entity", errors);

    // The rules that hold between columns.
    std::size_t keys = 0;
    std::size_t names = 0;
    for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        auto &column = spec.columns[i];
        // The key's tag mirrors the flag.
        std::erase(column.tags, std::string("primary_key"));
        if (column.is_primary_key) {
            // The key tag goes at the front of the list.
            column.tags.insert(column.tags.begin(), "primary_key");
            ++keys;
            if (column.is_calculated_field) {
                errors.add(field(i, "is_primary_key"), "A calculated column can't be the primary key.");
            }
        }
        if (std::find(column.tags.begin(), column.tags.end(), "primary_name") != column.tags.end()) {
            ++names;
        }
        if (std::find(column.tags.begin(), column.tags.end(), "kpi") != column.tags.end() &&
            column.data_type != "NUMBER") {
            errors.add(field(i, "tags"), "kpi columns must be Number or Percent.");
        }
    }
    // Both counts are reported with all the other errors before errors.check().
    if (keys != 1) {
        errors.add("columns", "Turn on Primary Key for exactly one column.");
    }
    if (names != 1) {
        errors.add("columns", "Exactly one column must carry the primary_name tag (" + std::to_string(names) + " do).");
    }
    errors.check();
    return spec;
}

const ColumnSpec &StoredEntity::key() const {
    // Has the same precondition as EntitySpec::key: at least one column flagged as primary key.
    return *std::find_if(columns.begin(), columns.end(), [](const auto &c) { return c.is_primary_key; });
}

const ColumnSpec *StoredEntity::column(std::string_view column_id) const {
    // Returns the first column with that id, or nullptr when none matches.
    const auto found =
        std::find_if(columns.begin(), columns.end(), [&](const auto &c) { return c.column_id == column_id; });
    return found == columns.end() ? nullptr : &*found;
}

namespace {

// column_of_row reads these columns by position 0-13, and the many-object load_columns reads
// object_id at 14, so the order here is fixed. The trailing space lets a WHERE clause be appended.
constexpr const char *kColumnSelect =
    "SELECT id, physical, name, display_name, data_type, date_format, tags::text, is_primary_key, "
    "is_calculated_field, is_business_relevant, expression_blocks::text, hyper_link, value_order, formula_error, "
    "object_id::text FROM object_columns ";

// Tags and expression blocks are stored as JSON text and parsed here. physical is filled only from
// the catalog, never from a request.
ColumnSpec column_of_row(const pqxx::row &row) {
    ColumnSpec column;
    column.column_id = row[0].as<std::string>();
    column.physical = row[1].as<std::string>();
    column.name = row[2].as<std::string>();
    column.display_name = row[3].as<std::string>();
    column.data_type = row[4].as<std::string>();
    if (!row[5].is_null()) {
        column.date_format = row[5].as<std::string>();
    }
    column.tags = nlohmann::json::parse(row[6].as<std::string>()).get<std::vector<std::string>>();
    column.is_primary_key = row[7].as<bool>();
    column.is_calculated_field = row[8].as<bool>();
    column.is_business_relevant = row[9].as<bool>();
    column.expression_blocks = nlohmann::json::parse(row[10].as<std::string>());
    column.hyper_link = row[11].as<std::string>();
    column.order = row[12].as<std::string>();
    if (!row[13].is_null()) {
        column.formula_error = row[13].as<std::string>();
    }
    return column;
}

} // namespace

std::vector<ColumnSpec> load_columns(pqxx::transaction_base &tx, std::string_view object_id) {
    std::vector<ColumnSpec> columns;
    // The columns come back in their stored position order.
    for (const auto &row : tx.exec_params(std::string(kColumnSelect) + "WHERE object_id = $1::uuid ORDER BY position",
                                          std::string(object_id))) {
        columns.push_back(column_of_row(row));
    }
    return columns;
}

// Loads the columns of many objects in one query: the ids travel as a JSON array text expanded by
// jsonb_array_elements_text. Results are grouped by object id text, and an object with no columns
// gets no entry.
std::map<std::string, std::vector<ColumnSpec>> load_columns(pqxx::transaction_base &tx,
                                                            const std::vector<std::string> &object_ids) {
    std::map<std::string, std::vector<ColumnSpec>> columns;
    for (const auto &row : tx.exec_params(std::string(kColumnSelect) +
                                              "WHERE object_id IN (SELECT jsonb_array_elements_text($1::jsonb)::uuid) "
                                              "ORDER BY object_id, position",
                                          nlohmann::json(object_ids).dump())) {
        columns[row[14].as<std::string>()].push_back(column_of_row(row));
    }
    return columns;
}

StoredEntity load_entity(pqxx::transaction_base &tx, std::string_view id, bool lock) {
    // A malformed id gets the same not-found error as a missing row, without querying.
    if (!looks_like_uuid(id)) {
        throw ApiError::not_found("entity_missing", "There is no such entity.");
    }
    const auto found = tx.exec_params(
        std::string(
            "SELECT o.object_name, e.display_name, e.source::text, e.is_snapshot_enabled, e.snapshot_frequency, "
            "e.row_count FROM entities e JOIN data_objects o ON o.id = e.id WHERE e.id = $1::uuid") +
            (lock ? " FOR UPDATE OF e" : ""),
        std::string(id));
    if (found.empty()) {
        throw ApiError::not_found("entity_missing", "There is no such entity.");
    }
    StoredEntity entity;
    entity.id = std::string(id);
    entity.object_name = found[0][0].as<std::string>();
    entity.display_name = found[0][1].as<std::string>();
    entity.source = nlohmann::json::parse(found[0][2].as<std::string>());
    entity.is_snapshot_enabled = found[0][3].as<bool>();
    if (!found[0][4].is_null()) {
        entity.snapshot_frequency = found[0][4].as<std::string>();
    }
    entity.row_count = found[0][5].as<long long>();
    // The columns are read in the same transaction, so they match the entity row just read.
    entity.columns = load_columns(tx, entity.id);
    return entity;
}

nlohmann::json columns_json(const std::vector<ColumnSpec> &columns) {
    // An unset date_format or formula_error is written as JSON null. physical is not included in
    // the output.
    auto out = nlohmann::json::array();
    for (const auto &column : columns) {
        out.push_back(
            {{"column_id", column.column_id},
             {"name", column.name},
             {"display_name", column.display_name},
             {"data_type", column.data_type},
             {"date_format", column.date_format ? nlohmann::json(*column.date_format) : nlohmann::json()},
             {"tags", column.tags},
             {"is_primary_key", column.is_primary_key},
             {"is_calculated_field", column.is_calculated_field},
             {"is_business_relevant", column.is_business_relevant},
             {"expression_blocks", column.expression_blocks},
             {"order", column.order},
             {"hyper_link", column.hyper_link},
             {"formula_error", column.formula_error ? nlohmann::json(*column.formula_error) : nlohmann::json()}});
    }
    return out;
}

} // namespace vantlock::api::foundry
