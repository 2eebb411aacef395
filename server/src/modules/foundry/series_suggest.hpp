#pragma once

#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction_base>
#include <string_view>

namespace vantlock::api::foundry {

// Whether a column's name says it identifies the record a row belongs to: a key-like name (id, key, code,
// "...ID"), an e-mail, or one naming whom the row is about: account, customer, company, client, contact, tenant
// or organisation, alone or followed by name or number ("Customer Name", "Account No").
bool id_like_column(std::string_view name);

// The column roles suggested for a stored file a time series is made from (GET foundry/<file id>/auto-suggested/):
// {id_column, primary_date_column, grouping_column, measure_column, other_date_column, currency_column}, each a
// list of column names in file order, read from the file's detected types and one aggregate over its first
// staged rows:
//   - id_column: text or whole-number columns with an id-like name, or whose values are mostly (four in five of
//     the distinct sampled ones) keys of an existing entity; the latter first;
//   - primary_date_column: the date columns; other_date_column: the date columns but the first;
//   - measure_column: numeric columns (numbers and percents) that are not id columns;
//   - grouping_column: text columns, not id columns, that repeat a few values (and are not e-mail or web
//     addresses);
//   - currency_column: numeric columns named like money (arr, mrr, amount, revenue, value, price, cost…), and
//     text columns whose values mostly carry a currency sign.
// When the staged rows are gone, the names and types alone answer (a grouping is then a text column whose
// values repeat).
nlohmann::json suggest_series_roles(pqxx::transaction_base &tx, const nlohmann::json &record);

} // namespace vantlock::api::foundry
