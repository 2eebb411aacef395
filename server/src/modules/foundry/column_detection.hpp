#pragma once

#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// What a value of each detected type looks like once trimmed (PostgreSQL regular expressions); readers of
// typed staged columns use the same patterns, so a value detection accepted always converts.
inline constexpr std::string_view kInteger = R"(^[+-]?[0-9]+$)";
inline constexpr std::string_view kNumber = R"(^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?$)";
inline constexpr std::string_view kPercent = R"(^[+-]?[0-9]+([.][0-9]+)?\s*%$)";
inline constexpr std::string_view kIsoDate = R"(^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$)";
inline constexpr std::string_view kIsoDateTime =
    R"(^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])[ T]([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$)";
inline constexpr std::string_view kYearSlash = R"(^[0-9]{4}/(0?[1-9]|1[0-2])/(0?[1-9]|[12][0-9]|3[01])$)";
inline constexpr std::string_view kSlash = R"(^[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}$)";
inline constexpr std::string_view kSlashTime = R"(^[0-9]{1,2}/[0-9]{1,2}/[0-9]{4} ([01]?[0-9]|2[0-3]):[0-5][0-9]$)";
inline constexpr std::string_view kDash = R"(^[0-9]{1,2}-[0-9]{1,2}-[0-9]{4}$)";
inline constexpr std::string_view kMonthName =
    R"(^[0-9]{1,2} (jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]* [0-9]{4}$)";

// A pattern as an SQL string literal.
std::string sql_literal(std::string_view pattern);

// What the values of each staged column are, decided over every row in one pass of SQL:
// {"columns": {name: type}, "date_formats": {name: format}, "unique_columns": [name, ...]}.
// Types: "integer", "number", "percent", "date", "datetime", "text". A date column names one of the nine
// formats; day and month are told apart by the rows whose values settle it (a first part over 12 is a day),
// and a column whose rows disagree is text. Blank cells are left out; a column of blanks only is text.
// Unique columns have a value in every row and no value twice.
nlohmann::json detect_columns(pqxx::transaction_base &tx, const std::string &table,
                              const std::vector<std::string> &headers);

} // namespace vantlock::api::foundry
