#include "modules/foundry/column_detection.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string_view>

namespace vantlock::api::foundry {

std::string sql_literal(std::string_view pattern) {
    std::string out = "'";
    for (const char c : pattern) {
        out += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return out + "'";
}

namespace {

// The aggregates of one column: every value is matched against the patterns in one pass.
std::string aggregates(std::size_t column) {
    const auto v = "btrim(c" + std::to_string(column) + ")";
    const auto filled = " FILTER (WHERE " + v + " <> '')";
    const auto all = [&](std::string_view pattern, bool any_case = false) {
        return "coalesce(bool_and(" + v + (any_case ? " ~* " : " ~ ") + sql_literal(pattern) + ")" + filled +
               ", false)";
    };
    const auto part = [&](std::string_view pattern, char separator, int which) {
        return "coalesce(max(CASE WHEN " + v + " ~ " + sql_literal(pattern) + " THEN split_part(split_part(" + v +
               ", ' ', 1), '" + std::string(1, separator) + "', " + std::to_string(which) + ")::int END), 0)";
    };
    return "count(*)" + filled + ", count(DISTINCT " + v + ")" + filled + ", " + all(kInteger) + ", " + all(kNumber) +
           ", " + all(kPercent) + ", " + all(kIsoDate) + ", " + all(kIsoDateTime) + ", " + all(kYearSlash) + ", " +
           all(kSlash) + ", " + part(kSlash, '/', 1) + ", " + part(kSlash, '/', 2) + ", " + all(kSlashTime) + ", " +
           part(kSlashTime, '/', 1) + ", " + part(kSlashTime, '/', 2) + ", " + all(kDash) + ", " + part(kDash, '-', 1) +
           ", " + part(kDash, '-', 2) + ", " + all(kMonthName, true);
}
constexpr int kAggregates = 18;

struct Kind {
    std::string type;
    std::string format; // empty: none
};

// Day and month in either order: the rows that settle it decide; rows that settle it both ways make text.
Kind day_month(long long first, long long second, std::string_view month_first, std::string_view day_first) {
    if (first > 31 || second > 31 || (first > 12 && second > 12)) {
        return {"text", ""};
    }
    if (first > 12) {
        return {"date", std::string(day_first)};
    }
    return {"date", std::string(month_first)};
}

Kind kind_of(const pqxx::row &row, int at) {
    const auto flag = [&](int offset) { return row[at + offset].as<bool>(); };
    const auto number = [&](int offset) { return row[at + offset].as<long long>(); };
    if (number(0) == 0) {
        return {"text", ""};
    }
    if (flag(2)) {
        return {"integer", ""};
    }
    if (flag(3)) {
        return {"number", ""};
    }
    if (flag(4)) {
        return {"percent", "percent"};
    }
    if (flag(5)) {
        return {"date", "YYYY-MM-DD"};
    }
    if (flag(6)) {
        return {"datetime", "YYYY-MM-DD HH:mm:ss"};
    }
    if (flag(7)) {
        return {"date", "YYYY/MM/DD"};
    }
    if (flag(8)) {
        return day_month(number(9), number(10), "MM/DD/YYYY", "DD/MM/YYYY");
    }
    if (flag(11)) {
        // Only the month-first order with a time is one of the formats.
        return number(12) <= 12 && number(13) <= 31 ? Kind{"datetime", "MM/DD/YYYY HH:mm"} : Kind{"text", ""};
    }
    if (flag(14)) {
        return day_month(number(15), number(16), "MM-DD-YYYY", "DD-MM-YYYY");
    }
    if (flag(17)) {
        return {"date", "DD MMM YYYY"};
    }
    return {"text", ""};
}

} // namespace

nlohmann::json detect_columns(pqxx::transaction_base &tx, const std::string &table,
                              const std::vector<std::string> &headers) {
    std::string sql = "SELECT count(*)";
    for (std::size_t i = 1; i <= headers.size(); ++i) {
        sql += ", " + aggregates(i);
    }
    // `table` is built by the file store from a UUID, never from request text.
    const auto row = tx.exec1(sql + " FROM " + table);
    const auto total = row[0].as<long long>();
    auto columns = nlohmann::json::object();
    auto formats = nlohmann::json::object();
    auto unique = nlohmann::json::array();
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const auto at = 1 + static_cast<int>(i) * kAggregates;
        const auto kind = kind_of(row, at);
        columns[headers[i]] = kind.type;
        if (!kind.format.empty()) {
            formats[headers[i]] = kind.format;
        }
        const auto filled = row[at].as<long long>();
        if (total > 0 && filled == total && row[at + 1].as<long long>() == filled) {
            unique.push_back(headers[i]);
        }
    }
    return {{"columns", columns}, {"date_formats", formats}, {"unique_columns", unique}};
}

} // namespace vantlock::api::foundry
