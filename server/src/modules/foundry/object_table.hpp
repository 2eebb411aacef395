#pragma once

#include "http/http_types.hpp"
#include "modules/foundry/entity_model.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <pqxx/transaction>
#include <string>
#include <vector>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// Reading a data object's table out as the API shows it: the preview and the CSV export of entities and time
// series alike.

// A value of a data table as the API shows it: text as text, numbers as JSON numbers, dates as ISO text.
std::string shown_sql(const ColumnSpec &column);
nlohmann::json shown_value(const ColumnSpec &column, const pqxx::field &field);

// The `limit` of a preview request: 1000 when not given, at most 5000; 400 for anything but a whole number
// above 0.
long long preview_limit(const RequestContext &ctx);

// {headers (display names), columns (display name → STRING, NUMBER, PERCENT or DATE), data (rows of values)}:
// the first `limit` rows of `table` in the order of `order_by` (SQL over the table's columns).
nlohmann::json preview_table(pqxx::transaction_base &tx, const std::string &table,
                             const std::vector<ColumnSpec> &columns, const std::string &order_by, long long limit);

// What an export reads: the table, its columns in order, the row order and the object's name.
struct TableView {
    std::string table;
    std::vector<ColumnSpec> columns;
    std::string order_by;
    std::string object_name;
};

// The whole table as a CSV download named "<object_name>.csv", read through a cursor in the transaction `view`
// is read in: display names as the header, percent values with their sign, and text a spreadsheet would run as
// a formula made inert.
Response export_table(Services &services, RequestContext &ctx,
                      const std::function<TableView(pqxx::transaction_base &)> &view);

} // namespace vantlock::api::foundry
