/*
 * Keeps an object's column metadata in object_columns in step with the columns of its data table.
 * The expected order is: match_saved_columns checks the incoming columns against the stored ones
 * and copies each kept column's physical name; alter_data_columns drops, adds and retypes table
 * columns, giving new columns physical names; write_columns then rewrites the metadata rows. Each
 * column's position is its index in the incoming list. New physical names come from a per-object
 * counter, next_field in data_objects.
 */
#include "modules/foundry/object_columns.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

const ColumnSpec *saved_column(const std::vector<ColumnSpec> &stored, const std::string &column_id) {
    const auto found =
        std::find_if(stored.begin(), stored.end(), [&](const ColumnSpec &c) { return c.column_id == column_id; });
    return found == stored.end() ? nullptr : &*found;
}

} // namespace

// The display name is stored trimmed and the tags as a JSON array; column.physical must already be
// set.
void insert_column(pqxx::work &work, const std::string &object_id, const ColumnSpec &column, int position) {
    work.exec_params0(
        "INSERT INTO object_columns (object_id, position, physical, name, display_name, data_type, date_format, "
        "tags, is_primary_key, is_calculated_field, is_business_relevant, expression_blocks, hyper_link, "
        "value_order) VALUES ($1::uuid, $2, $3, $4, $5, $6, $7, $8::jsonb, $9, $10, $11, $12::jsonb, $13, $14)",
        object_id, position, column.physical, column.name, std::string(trim(column.display_name)), column.data_type,
        column.date_format, nlohmann::json(column.tags).dump(), column.is_primary_key, column.is_calculated_field,
        column.is_business_relevant, column.expression_blocks.dump(), column.hyper_link, column.order);
}

// The counter is raised and its old value returned, e.g. next_field 7 becomes 8 and the new column
// is "f7", so names never repeat within an object.
std::string next_physical(pqxx::work &work, const std::string &object_id) {
    return "f" + work.exec_params1("UPDATE data_objects SET next_field = next_field + 1 WHERE id = $1::uuid "
                                   "RETURNING next_field - 1",
                                   object_id)[0]
                     .as<std::string>();
}

// Columns with an empty column_id are new and skipped here; each error is keyed by the column's
// index, e.g. "columns.2.column_id".
void match_saved_columns(std::vector<ColumnSpec> &columns, const std::vector<ColumnSpec> &stored, std::string_view noun,
                         FieldErrors &errors) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto &column = columns[i];
        if (column.column_id.empty()) {
            continue;
        }
        const auto *saved = saved_column(stored, column.column_id);
        if (saved == nullptr) {
            errors.add("columns." + std::to_string(i) + ".column_id",
                       "Column \"" + column.display_name + "\" is not part of this " + std::string(noun) + ".");
            continue;
        }
        // A stored column may change type only when it is calculated.
        if (saved->data_type != column.data_type && !saved->is_calculated_field) {
            errors.add("columns." + std::to_string(i) + ".data_type", "The type of \"" + saved->display_name +
                                                                          "\" is locked once the " + std::string(noun) +
                                                                          " holds data.");
        }
        // The incoming column takes the stored physical name, so later ALTERs and updates address
        // the existing table column.
        column.physical = saved->physical;
    }
}

void alter_data_columns(pqxx::work &work, const std::string &object_id, const std::string &table,
                        const std::vector<ColumnSpec> &stored, std::vector<ColumnSpec> &columns) {
    // Every stored column missing from the incoming list loses both its table column and its
    // metadata row, before any column is added.
    for (const auto &saved : stored) {
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const ColumnSpec &c) { return c.column_id == saved.column_id; })) {
            work.exec0("ALTER TABLE " + table + " DROP COLUMN " + quoted_column(saved.physical));
            work.exec_params0("DELETE FROM object_columns WHERE id = $1::uuid", saved.column_id);
        }
    }
    for (auto &column : columns) {
        if (column.column_id.empty()) {
            // A new column gets a fresh physical name here; write_columns reads it when inserting
            // the metadata row.
            column.physical = next_physical(work, object_id);
            work.exec0("ALTER TABLE " + table + " ADD COLUMN " + quoted_column(column.physical) + " " +
                       column.sql_type());
        } else if (const auto *saved = saved_column(stored, column.column_id);
                   saved->data_type == column.data_type && saved->sql_type() != column.sql_type()) {
            // A date format gained or lost its time of day.
            work.exec0("ALTER TABLE " + table + " ALTER COLUMN " + quoted_column(column.physical) + " TYPE " +
                       column.sql_type() + " USING " + quoted_column(column.physical) + "::" + column.sql_type());
        } else if (saved->data_type != column.data_type) {
            // Only a calculated column may change type; its values are computed again by the refresh.
            work.exec0("ALTER TABLE " + table + " ALTER COLUMN " + quoted_column(column.physical) + " TYPE " +
                       column.sql_type() + " USING NULL::" + column.sql_type());
        }
    }
}

// Every row first takes its own id as display name and loses its primary key flag, so during the
// loop no row still holds a name or flag another column is about to take.
void write_columns(pqxx::work &work, const std::string &object_id, const std::vector<ColumnSpec> &columns) {
    work.exec_params0("UPDATE object_columns SET display_name = id::text, is_primary_key = false WHERE object_id = "
                      "$1::uuid",
                      object_id);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto &column = columns[i];
        // New columns are inserted at their index; kept ones are updated in place by id, keeping
        // their physical name.
        if (column.column_id.empty()) {
            insert_column(work, object_id, column, static_cast<int>(i));
            continue;
        }
        work.exec_params0("UPDATE object_columns SET position = $2, display_name = $3, data_type = $4, date_format = "
                          "$5, tags = $6::jsonb, is_primary_key = $7, is_calculated_field = $8, "
                          "is_business_relevant = $9, expression_blocks = $10::jsonb, hyper_link = $11, "
                          "value_order = $12 WHERE id = $1::uuid",
                          column.column_id, static_cast<int>(i), std::string(trim(column.display_name)),
                          column.data_type, column.date_format, nlohmann::json(column.tags).dump(),
                          column.is_primary_key, column.is_calculated_field, column.is_business_relevant,
                          column.expression_blocks.dump(), column.hyper_link, column.order);
    }
}

} // namespace vantlock::api::foundry
