/*
 * Guesses each imported column's type, date format and uniqueness. ColumnProfile::add takes one
 * row per call and classifies each trimmed value with value_kind into a single bit. Per column it
 * ORs these bits, counts filled cells, keeps a bounded set of early values to catch repeats, and
 * tracks the largest parts of slash and dash dates. detect_columns then maps each column's bits to
 * a type and format. For columns filled in every row with no repeat seen, it asks the staged table
 * for distinct counts.
 */
#include "modules/foundry/column_detection.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string_view>

namespace vantlock::api::foundry {

// Doubles each single quote inside the quotes: O'Neil becomes 'O''Neil'.
std::string sql_literal(std::string_view pattern) {
    std::string out = "'";
    for (const char c : pattern) {
        out += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return out + "'";
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the run of digits at `at`.
std::size_t digit_run(std::string_view v, std::size_t at) {
    std::size_t n = 0;
    while (at + n < v.size() && is_digit(v[at + n])) {
        ++n;
    }
    return n;
}

// Callers pass only runs already known to be digits, at most two long.
int number_at(std::string_view v, std::size_t at, std::size_t length) {
    int n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        n = n * 10 + (v[at + i] - '0');
    }
    return n;
}

std::size_t sign_length(std::string_view v) {
    return !v.empty() && (v[0] == '+' || v[0] == '-') ? 1 : 0;
}

// A sign is optional, then digits only: "+12" passes, while "-" and "1.0" fail.
bool integer_text(std::string_view v) {
    const auto at = sign_length(v);
    const auto n = digit_run(v, at);
    return n > 0 && at + n == v.size();
}

// Needs digits on at least one side of an optional point, and an exponent must have digits: ".5",
// "5." and "1.5E-3" pass, "." and "2e" fail. Integers pass too, so value_kind tests integer_text
// first.
bool number_text(std::string_view v) {
    auto at = sign_length(v);
    const auto whole = digit_run(v, at);
    at += whole;
    if (at < v.size() && v[at] == '.') {
        const auto fraction = digit_run(v, ++at);
        if (whole == 0 && fraction == 0) {
            return false;
        }
        at += fraction;
    } else if (whole == 0) {
        return false;
    }
    if (at < v.size() && (v[at] == 'e' || v[at] == 'E')) {
        ++at;
        if (at < v.size() && (v[at] == '+' || v[at] == '-')) {
            ++at;
        }
        const auto exponent = digit_run(v, at);
        if (exponent == 0) {
            return false;
        }
        at += exponent;
    }
    return at == v.size();
}

bool percent_text(std::string_view v) {
    auto at = sign_length(v);
    const auto whole = digit_run(v, at);
    if (whole == 0) {
        return false;
    }
    at += whole;
    if (at < v.size() && v[at] == '.') {
        const auto fraction = digit_run(v, ++at);
        if (fraction == 0) {
            return false;
        }
        at += fraction;
    }
    while (at < v.size() && (v[at] == ' ' || (v[at] >= '\t' && v[at] <= '\r'))) {
        ++at;
    }
    return at + 1 == v.size() && v[at] == '%';
}

// Two digits at `at` whose number lies in [low, high].
bool two_digits(std::string_view v, std::size_t at, int low, int high) {
    if (at + 2 > v.size() || !is_digit(v[at]) || !is_digit(v[at + 1])) {
        return false;
    }
    const auto n = number_at(v, at, 2);
    return n >= low && n <= high;
}

// YYYY-MM-DD at the start.
bool iso_date_at_start(std::string_view v) {
    // A run of at least 4 followed by '-' at index 4 means exactly four year digits. The day is
    // not checked against its month, so 2023-02-31 passes.
    return v.size() >= 10 && digit_run(v, 0) >= 4 && v[4] == '-' && two_digits(v, 5, 1, 12) && v[7] == '-' &&
           two_digits(v, 8, 1, 31);
}

bool iso_datetime_text(std::string_view v) {
    return v.size() == 19 && iso_date_at_start(v) && (v[10] == ' ' || v[10] == 'T') && two_digits(v, 11, 0, 23) &&
           v[13] == ':' && two_digits(v, 14, 0, 59) && v[16] == ':' && two_digits(v, 17, 0, 59);
}

// A month or day written with one digit (1-9) or two (01 up to `high`).
bool short_part(std::string_view v, std::size_t at, std::size_t length, int high) {
    // A length of 0 or over 2 fails, as do "0" and "00".
    const auto n = length == 0 || length > 2 ? 0 : number_at(v, at, length);
    return n >= 1 && n <= high;
}

bool year_slash_text(std::string_view v) {
    // Trace for "2024/3/15": the month run is 1, the slash is at 6, the day starts at 7, and its 2
    // digits end at 9, the whole text.
    if (digit_run(v, 0) != 4 || v.size() < 8 || v[4] != '/') {
        return false;
    }
    const auto month = digit_run(v, 5);
    const auto day_at = 5 + month + 1;
    if (!short_part(v, 5, month, 12) || day_at > v.size() || v[day_at - 1] != '/') {
        return false;
    }
    const auto day = digit_run(v, day_at);
    return short_part(v, day_at, day, 31) && day_at + day == v.size();
}

// ..<sep>..<sep>YYYY at the start: answers where it ends (0 when it is not there) and its first two parts.
std::size_t day_month_year(std::string_view v, char separator, int &first, int &second) {
    const auto a = digit_run(v, 0);
    if (a < 1 || a > 2 || a >= v.size() || v[a] != separator) {
        return 0;
    }
    const auto b = digit_run(v, a + 1);
    const auto year_at = a + 1 + b + 1;
    // Exactly four year digits are required, so "1/2/20245" fails.
    if (b < 1 || b > 2 || year_at > v.size() || v[year_at - 1] != separator || digit_run(v, year_at) != 4) {
        return 0;
    }
    // For "3/14/2024", a = 1, b = 2 and year_at = 5, so it answers 9, with first = 3 and second =
    // 14. Neither part is range-checked here.
    first = number_at(v, 0, a);
    second = number_at(v, a + 1, b);
    return year_at + 4;
}

bool slash_time_rest(std::string_view v, std::size_t at) {
    if (at >= v.size() || v[at] != ' ') {
        return false;
    }
    // Only " H:MM" or " HH:MM" ending the text is accepted, with hour ≤ 23 and minutes 00–59.
    const auto hour = digit_run(v, ++at);
    if (hour < 1 || hour > 2 || number_at(v, at, hour) > 23 || at + hour >= v.size() || v[at + hour] != ':') {
        return false;
    }
    at += hour + 1;
    return at + 2 == v.size() && two_digits(v, at, 0, 59);
}

bool month_name_text(std::string_view v) {
    static constexpr std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";
    const auto day = digit_run(v, 0);
    if (day < 1 || day > 2 || day + 5 > v.size() || v[day] != ' ') {
        return false;
    }
    std::string month;
    auto at = day + 1;
    while (at < v.size() && ((v[at] >= 'a' && v[at] <= 'z') || (v[at] >= 'A' && v[at] <= 'Z'))) {
        // OR-ing 0x20 lowercases an ASCII letter.
        month += static_cast<char>(v[at] | 0x20);
        ++at;
    }
    // Only the first three letters count, so "Mar", "March" and "Sept" pass. The offset must be a
    // multiple of 3 to reject strings like "anf" that straddle two names. npos also divides by 3,
    // so the separate npos test rejects unknown names.
    if (month.size() < 3 || kMonths.find(month.substr(0, 3)) % 3 != 0 ||
        kMonths.find(month.substr(0, 3)) == std::string_view::npos) {
        return false;
    }
    // Then one space and exactly four year digits ending the text; the day's value is not
    // range-checked.
    return at < v.size() && v[at] == ' ' && digit_run(v, at + 1) == 4 && at + 5 == v.size();
}

} // namespace

unsigned value_kind(std::string_view v) {
    if (v.empty()) {
        return 0;
    }
    // Every pattern starts with a digit, a sign or a point.
    if (!is_digit(v[0]) && v[0] != '+' && v[0] != '-' && v[0] != '.') {
        return kind_text;
    }
    // Integers also satisfy number_text, and the ISO date test demands exactly 10 characters so a
    // datetime is not taken for one.
    if (integer_text(v)) {
        return kind_integer;
    }
    if (number_text(v)) {
        return kind_number;
    }
    if (percent_text(v)) {
        return kind_percent;
    }
    if (v.size() == 10 && iso_date_at_start(v)) {
        return kind_iso_date;
    }
    if (iso_datetime_text(v)) {
        return kind_iso_datetime;
    }
    if (year_slash_text(v)) {
        return kind_year_slash;
    }
    int first = 0;
    int second = 0;
    if (const auto end = day_month_year(v, '/', first, second); end != 0) {
        // A D/M/YYYY start followed by anything except the end or a time is text.
        return end == v.size() ? kind_slash : slash_time_rest(v, end) ? kind_slash_time : kind_text;
    }
    if (day_month_year(v, '-', first, second) == v.size()) {
        return kind_dash;
    }
    return month_name_text(v) ? kind_month_name : kind_text;
}

namespace {
constexpr std::size_t kFirstValues = 4096;
constexpr std::size_t kFirstValueBytes = 256 * 1024;
} // namespace

void ColumnProfile::add(const std::vector<std::string> &fields) {
    // Every row counts, blank ones too, so filled equals rows only when each row gave the column a
    // value. Fields beyond the known columns are ignored.
    ++m_rows;
    for (std::size_t i = 0; i < fields.size() && i < m_columns.size(); ++i) {
        std::string_view v = fields[i];
        // Trimmed of spaces as the staged values are in SQL (btrim).
        while (!v.empty() && v.front() == ' ') {
            v.remove_prefix(1);
        }
        while (!v.empty() && v.back() == ' ') {
            v.remove_suffix(1);
        }
        const auto kind = value_kind(v);
        if (kind == 0) {
            continue;
        }
        auto &column = m_columns[i];
        column.kinds |= kind;
        ++column.filled;
        // Most columns that are not keys repeat a value early; remembering a few thousand values (in bounded
        // memory) spares them the distinct count over the whole table.
        if (!column.repeats && column.first_values.size() < kFirstValues && column.first_bytes < kFirstValueBytes) {
            if (column.first_values.emplace(v).second) {
                column.first_bytes += v.size();
            } else {
                column.repeats = true;
                column.first_values = {};
            }
        }
        int first = 0;
        int second = 0;
        // Keeps the largest first and second parts seen: 3/14/2024 and 12/5/2024 give 12 and 14.
        if ((kind & (kind_slash | kind_slash_time)) != 0 && day_month_year(v, '/', first, second) != 0) {
            column.slash_first = std::max(column.slash_first, first);
            column.slash_second = std::max(column.slash_second, second);
        } else if (kind == kind_dash && day_month_year(v, '-', first, second) != 0) {
            column.dash_first = std::max(column.dash_first, first);
            column.dash_second = std::max(column.dash_second, second);
        }
    }
}

namespace {

struct Detected {
    std::string type;
    std::string format; // empty: none
};

// Day and month in either order: the rows that settle it decide; rows that settle it both ways make text.
Detected day_month(int first, int second, std::string_view month_first, std::string_view day_first) {
    // Maxima 28 and 12 give day first, 12 and 30 month first, and 13 and 14 give text. When both
    // stay ≤ 12, month first is taken.
    if (first > 31 || second > 31 || (first > 12 && second > 12)) {
        return {"text", ""};
    }
    if (first > 12) {
        return {"date", std::string(day_first)};
    }
    return {"date", std::string(month_first)};
}

Detected type_of(const ColumnProfile::Column &column) {
    // The whole bit set is matched: any mix other than integer with number, such as integer with
    // percent, is text.
    switch (column.kinds) {
    case kind_integer:
        return {"integer", ""};
    case kind_number:
    case kind_integer | kind_number:
        return {"number", ""};
    case kind_percent:
        return {"percent", "percent"};
    case kind_iso_date:
        return {"date", "YYYY-MM-DD"};
    case kind_iso_datetime:
        return {"datetime", "YYYY-MM-DD HH:mm:ss"};
    case kind_year_slash:
        return {"date", "YYYY/MM/DD"};
    case kind_slash:
        return day_month(column.slash_first, column.slash_second, "MM/DD/YYYY", "DD/MM/YYYY");
    case kind_slash_time:
        // Only the month-first order with a time is one of the formats.
        return column.slash_first <= 12 && column.slash_second <= 31 ? Detected{"datetime", "MM/DD/YYYY HH:mm"}
                                                                     : Detected{"text", ""};
    case kind_dash:
        return day_month(column.dash_first, column.dash_second, "MM-DD-YYYY", "DD-MM-YYYY");
    case kind_month_name:
        return {"date", "DD MMM YYYY"};
    default:
        return {"text", ""}; // blanks only, text, or a mix of kinds
    }
}

} // namespace

nlohmann::json detect_columns(pqxx::transaction_base &tx, const std::string &table,
                              const std::vector<std::string> &headers, const ColumnProfile &profile) {
    auto columns = nlohmann::json::object();
    auto formats = nlohmann::json::object();
    auto unique = nlohmann::json::array();
    const auto total = static_cast<long long>(profile.rows());
    std::vector<std::size_t> filled_everywhere;
    for (std::size_t i = 0; i < headers.size() && i < profile.columns().size(); ++i) {
        const auto &column = profile.columns()[i];
        const auto detected = type_of(column);
        columns[headers[i]] = detected.type;
        if (!detected.format.empty()) {
            formats[headers[i]] = detected.format;
        }
        if (total > 0 && static_cast<long long>(column.filled) == total && !column.repeats) {
            // One-based, since the SQL below names a staged column c<n>.
            filled_everywhere.push_back(i + 1);
        }
    }
    // Unique columns have a value in every row and no value twice; only columns filled everywhere can be. The
    // distinct count runs on 64-bit hashes of the values, which sort many times faster than the text: equal
    // counts prove the values distinct, and a count short by a few is settled on the text itself, since a
    // hash collision (about one in 10^7 for a million values) would look the same as a duplicate.
    if (!filled_everywhere.empty()) {
        tx.exec0("SET LOCAL work_mem = '64MB'"); // the distinct counts sort in memory, not on disk
        // Builds one SELECT with a count(DISTINCT …) per column in filled_everywhere, read at each
        // call, with every @ replaced by btrim(c<n>). For columns 2 and 5 and "hashtextextended(@,
        // 0)" it counts hashtextextended(btrim(c2), 0) and then the same for c5. It returns one
        // row, one field per column in that order.
        const auto count_distinct = [&](std::string_view value) {
            std::string sql = "SELECT ";
            for (std::size_t j = 0; j < filled_everywhere.size(); ++j) {
                const auto cell = "btrim(c" + std::to_string(filled_everywhere[j]) + ")";
                auto expression = std::string(value);
                for (std::size_t at = expression.find('@'); at != std::string::npos; at = expression.find('@')) {
                    expression.replace(at, 1, cell);
                }
                sql += (j > 0 ? ", " : "") + std::string("count(DISTINCT ") + expression + ")";
            }
            return tx.exec1(sql + " FROM " + table);
        };
        const auto hashed = count_distinct("hashtextextended(@, 0)");
        std::vector<std::size_t> unsure;
        for (std::size_t j = 0; j < filled_everywhere.size(); ++j) {
            const auto distinct = hashed[static_cast<int>(j)].as<long long>();
            if (distinct == total) {
                unique.push_back(headers[filled_everywhere[j] - 1]);
            } else if (total - distinct <= 2) {
                unsure.push_back(filled_everywhere[j]);
            }
        }
        if (!unsure.empty()) {
            // Must precede the exact count: the lambda reads filled_everywhere, so this narrows it
            // to the unsure columns in `unsure`'s order.
            filled_everywhere = unsure;
            const auto exact = count_distinct("@");
            for (std::size_t j = 0; j < unsure.size(); ++j) {
                if (exact[static_cast<int>(j)].as<long long>() == total) {
                    unique.push_back(headers[unsure[j] - 1]);
                }
            }
        }
    }
    // date_formats holds only headers that have a format; unique_columns lists header names.
    return {{"columns", columns}, {"date_formats", formats}, {"unique_columns", unique}};
}

} // namespace vantlock::api::foundry
