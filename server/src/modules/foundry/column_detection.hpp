#pragma once

#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction_base>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

// What the values of each staged column are, decided over every row in one pass of SQL:
// {"columns": {name: type}, "date_formats": {name: format}, "unique_columns": [name, ...]}.
// Types: "integer", "number", "percent", "date", "datetime", "text". A date column names one of the nine
// formats; day and month are told apart by the rows whose values settle it (a first part over 12 is a day),
// and a column whose rows disagree is text. Blank cells are left out; a column of blanks only is text.
// Unique columns have a value in every row and no value twice.
nlohmann::json detect_columns(pqxx::transaction_base &tx, const std::string &table,
                              const std::vector<std::string> &headers);

} // namespace vantlock::api::foundry
