#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>
#include <unordered_set>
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

// What one trimmed value looks like: the first of the patterns above that it matches, as a bit (integers
// match the number pattern too, and are marked as integers only). Checked by hand, not by a regular
// expression: every value of an upload passes through here.
enum ValueKind : unsigned {
    kind_integer = 1U << 0,
    kind_number = 1U << 1,
    kind_percent = 1U << 2,
    kind_iso_date = 1U << 3,     // YYYY-MM-DD
    kind_iso_datetime = 1U << 4, // YYYY-MM-DD HH:mm:ss (or with a T)
    kind_year_slash = 1U << 5,   // YYYY/MM/DD
    kind_slash = 1U << 6,        // ../../YYYY
    kind_slash_time = 1U << 7,   // ../../YYYY HH:mm
    kind_dash = 1U << 8,         // ..-..-YYYY
    kind_month_name = 1U << 9,   // DD MMM YYYY
    kind_text = 1U << 10,
};
// `value` trimmed of spaces already; 0 for an empty value.
unsigned value_kind(std::string_view value);

// What the rows of a file say about its columns, gathered as they stream past: which kinds of value each
// column holds, how many values it has, and the largest first and second parts of its day/month dates.
class ColumnProfile {
public:
    explicit ColumnProfile(std::size_t columns = 0) : m_columns(columns) {}
    void add(const std::vector<std::string> &fields);
    std::size_t rows() const { return m_rows; }

    struct Column {
        unsigned kinds = 0;
        std::size_t filled = 0;
        int slash_first = 0, slash_second = 0; // of ../../YYYY, with or without a time
        int dash_first = 0, dash_second = 0;
        // A value seen twice among the first ones: the column cannot be unique, whatever the other rows hold.
        bool repeats = false;
        std::unordered_set<std::string> first_values; // bounded: see kFirstValues
        std::size_t first_bytes = 0;
    };
    const std::vector<Column> &columns() const { return m_columns; }

private:
    std::vector<Column> m_columns;
    std::size_t m_rows = 0;
};

// The columns' types, decided from the profile of every row:
// {"columns": {name: type}, "date_formats": {name: format}, "unique_columns": [name, ...]}.
// Types: "integer", "number", "percent", "date", "datetime", "text". A date column names one of the nine
// formats; day and month are told apart by the rows whose values settle it (a first part over 12 is a day),
// and a column whose rows disagree is text. Blank cells are left out; a column of blanks only is text.
// Unique columns have a value in every row and no value twice; that last part is counted in SQL on the
// staged table (c1..cN).
nlohmann::json detect_columns(pqxx::transaction_base &tx, const std::string &table,
                              const std::vector<std::string> &headers, const ColumnProfile &profile);

} // namespace vantlock::api::foundry
