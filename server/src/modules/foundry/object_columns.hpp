#pragma once

#include "modules/foundry/entity_model.hpp"

#include <pqxx/transaction>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
class FieldErrors;
}

namespace vantlock::api::foundry {

// The column catalog of a data object (object_columns) kept in step with its data table, for entities and
// time series alike.

// Adds a column to the catalog at `position` (its physical name given).
void insert_column(pqxx::work &work, const std::string &object_id, const ColumnSpec &column, int position);

// The next unused physical name of an object (f<n>); numbers are never reused.
std::string next_physical(pqxx::work &work, const std::string &object_id);

// Matches the columns of an update to the stored ones, giving each saved column its physical name. A column id
// the object does not have, or a saved column whose type changes (only calculated ones may), is refused under
// "columns.<i>". `noun` names the object in the messages ("entity", "time series").
void match_saved_columns(std::vector<ColumnSpec> &columns, const std::vector<ColumnSpec> &stored, std::string_view noun,
                         FieldErrors &errors);

// Brings the data table in line with matched columns: stored columns left out are dropped with their data,
// new ones added (with their physical names set here), and a column whose storage type changes is altered
// (a date format gaining or losing its time of day keeps the values; a calculated column is emptied for the
// refresh to compute again).
void alter_data_columns(pqxx::work &work, const std::string &object_id, const std::string &table,
                        const std::vector<ColumnSpec> &stored, std::vector<ColumnSpec> &columns);

// Writes the matched columns to the catalog in their new order: new ones inserted, saved ones rewritten. Names
// and the key flag are unique within an object, so they are cleared first and columns may swap them.
void write_columns(pqxx::work &work, const std::string &object_id, const std::vector<ColumnSpec> &columns);

} // namespace vantlock::api::foundry
