/*
 * Turns a list of column conditions into an SQL WHERE clause over a stored file's staging table
 * and copies the matching rows into a new stored file. filter_stored_file checks the request and
 * finds each condition's column among the file's headers. It types that column from the recorded
 * column types and date formats and asks condition_sql for its SQL. Number and date columns
 * compare through key_of, which maps both the cell and the typed value to an ordered key. Each
 * typed value's key is evaluated on its own first, and a NULL key becomes a field error before any
 * table is created. read_saved_row_filter only shapes and checks a filter for saving, without
 * touching the database.
 */
#include "modules/foundry/row_filter.hpp"

#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/column_detection.hpp"
#include "modules/foundry/file_store.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// kMaxConditions bounds both saved and applied filters. kMaxValueChars bounds one condition's
// value, counted by utf8_length, and is checked only when a filter is applied.
constexpr std::size_t kMaxConditions = 50;
constexpr std::size_t kMaxValueChars = 10000;

// An operator the API accepts and whether it needs a value. The rest of each operator's SQL is
// built by name in condition_sql.
struct Operator {
    std::string_view name;
    bool takes_value;
    std::string_view comparison; // the SQL operator of the ordered comparisons, else empty
};

// Lookup is a linear scan by exact, case-sensitive name, so "Equals" is unknown.
constexpr std::array kOperators{
    Operator{"equals", true, "="},      Operator{"not_equals", true, ""},    Operator{"contains", true, ""},
    Operator{"not_contains", true, ""}, Operator{"gt", true, ">"},           Operator{"gte", true, ">="},
    Operator{"lt", true, "<"},          Operator{"lte", true, "<="},         Operator{"in", true, ""},
    Operator{"is_empty", false, ""},    Operator{"is_not_empty", false, ""},
};

// Answers the table entry for `name`, or nullptr when none matches; both callers turn nullptr into
// a field error.
const Operator *find_operator(std::string_view name) {
    const auto *found =
        std::find_if(kOperators.begin(), kOperators.end(), [&](const auto &op) { return op.name == name; });
    return found == kOperators.end() ? nullptr : found;
}

// How a column's values compare: as numbers, as dates (or date-times), or as text without regard to case.
enum class Comparison { Text, Number, Date };

// A condition's column as condition_sql sees it. `type` and `format` come from the stored file's
// detection record ("text" and "" when absent), and `comparison` is derived from `type` in
// filter_stored_file.
struct Column {
    std::string cell; // the trimmed cell, as SQL
    Comparison comparison = Comparison::Text;
    std::string type;
    std::string format;
};

// An SQL expression that reads the text `v` (already trimmed) as an ordered key of the column's type, or
// NULL when it does not look like one. Dates become yyyymmdd and date-times yyyymmddhhmmss, numbers
// numeric: every branch is guarded by the pattern detection used, so no value can make the cast fail.
std::string key_of(const Column &column, const std::string &v) {
    // Runs `expression` only when the text matches the detection pattern. A CASE with no ELSE
    // yields NULL otherwise, which is how a value that does not fit is found.
    const auto guarded = [&](std::string_view pattern, const std::string &expression, bool any_case = false) {
        return "CASE WHEN " + v + (any_case ? " ~* " : " ~ ") + sql_literal(pattern) + " THEN " + expression + " END";
    };
    // Takes the 1-based `which`-th field split on `separator` as a bigint, e.g. "10/20/30" split
    // on '/' at field 3 gives 30.
    const auto part = [&](const std::string &text, char separator, int which) {
        return "split_part(" + text + ", '" + std::string(1, separator) + "', " + std::to_string(which) + ")::bigint";
    };
    // Packs the parts into one sortable integer: y 12, m 3, d 4 gives 120304.
    const auto ymd = [](const std::string &y, const std::string &m, const std::string &d) {
        return "(" + y + " * 10000 + " + m + " * 100 + " + d + ")";
    };
    // Integer and number columns share one pattern and compare as numeric rather than as text, so
    // "10" sorts after "9".
    if (column.type == "integer" || column.type == "number") {
        return guarded(kNumber, v + "::numeric");
    }
    // A percent value drops its trailing "%" and any spaces before it, so "12 %" keys as 12.
    if (column.type == "percent") {
        return guarded(kPercent, "regexp_replace(" + v + ", '\\s*%$', '')::numeric");
    }
    const auto &f = column.format;
    if (f == "YYYY-MM-DD") {
        return guarded(kIsoDate, ymd(part(v, '-', 1), part(v, '-', 2), part(v, '-', 3)));
    }
    if (f == "YYYY/MM/DD") {
        return guarded(kYearSlash, ymd(part(v, '/', 1), part(v, '/', 2), part(v, '/', 3)));
    }
    // Day-first and month-first formats differ only in which split field is the month; the year is
    // the third field in both.
    if (f == "MM/DD/YYYY" || f == "DD/MM/YYYY") {
        const bool month_first = f[0] == 'M';
        return guarded(kSlash,
                       ymd(part(v, '/', 3), part(v, '/', month_first ? 1 : 2), part(v, '/', month_first ? 2 : 1)));
    }
    if (f == "MM-DD-YYYY" || f == "DD-MM-YYYY") {
        const bool month_first = f[0] == 'M';
        return guarded(kDash,
                       ymd(part(v, '-', 3), part(v, '-', month_first ? 1 : 2), part(v, '-', month_first ? 2 : 1)));
    }
    if (f == "DD MMM YYYY") {
        // The month is found by its first three letters, lowered, in the month string: "Mar" is at
        // position 7, and (7 + 2) / 3 gives 3. The pattern is matched without regard to case.
        const auto month =
            "((strpos('janfebmaraprmayjunjulaugsepoctnovdec', lower(left(split_part(" + v + ", ' ', 2), 3))) + 2) / 3)";
        return guarded(kMonthName, ymd(part(v, ' ', 3), month, part(v, ' ', 1)), true);
    }
    if (f == "YYYY-MM-DD HH:mm:ss") {
        // Deletes every '-', ':', ' ' and 'T' so the remaining digits read as one yyyymmddhhmmss
        // number.
        return guarded(kIsoDateTime, "translate(" + v + ", '-: T', '')::bigint");
    }
    // Minute-precision values are scaled to the same yyyymmddhhmmss shape with zero seconds, so
    // they order against full date-times.
    if (f == "MM/DD/YYYY HH:mm") {
        const auto date = "split_part(" + v + ", ' ', 1)";
        const auto time = "split_part(" + v + ", ' ', 2)";
        return guarded(kSlashTime, ymd(part(date, '/', 3), part(date, '/', 1), part(date, '/', 2)) + " * 1000000 + " +
                                       part(time, ':', 1) + " * 10000 + " + part(time, ':', 2) + " * 100");
    }
    // A type and format with no branch, such as a date column with no recorded format, gives no
    // key. For typed values only typed_key's ISO fallbacks can then produce one.
    return "NULL";
}

// What a person types for a date or a date-time may be in the column's own format or in ISO form; a date
// typed for a date-time column means its midnight.
std::string typed_key(const Column &column, const std::string &literal) {
    // `literal` arrives already quoted. It is trimmed in SQL so it matches the trimmed cell.
    const auto v = "btrim(" + literal + ")";
    if (column.comparison == Comparison::Number) {
        // A share may be typed with or without its "%".
        Column plain = column;
        plain.type = "number";
        // For a percent column the "%" form is tried first and the plain number second, so "12%"
        // and "12" both key as 12.
        return column.type == "percent" ? "coalesce(" + key_of(column, v) + ", " + key_of(plain, v) + ")"
                                        : key_of(column, v);
    }
    // Dates are tried in the column's own format, then in ISO form. For a date-time column a bare
    // ISO date is tried last and scaled by 1000000, so its hhmmss part is 000000.
    const bool with_time = column.type == "datetime";
    Column iso = column;
    iso.format = with_time ? "YYYY-MM-DD HH:mm:ss" : "YYYY-MM-DD";
    std::string key = "coalesce(" + key_of(column, v) + ", " + key_of(iso, v);
    if (with_time) {
        Column day = column;
        day.format = "YYYY-MM-DD";
        key += ", " + key_of(day, v) + " * 1000000";
    }
    return key + ")";
}

// Splits on commas, trims each item and drops empty ones: "a, ,b," gives ["a", "b"]. The loop runs
// until start passes the end so that the last item is kept. When find gives npos, the end is
// clamped to the text's size.
std::vector<std::string> comma_list(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(',', start), text.size());
        if (auto item = std::string(trim(text.substr(start, end - start))); !item.empty()) {
            items.push_back(std::move(item));
        }
        start = end + 1;
    }
    return items;
}

// Strings pass through unchanged. Numbers and booleans become their JSON text (12.5 as "12.5",
// true as "true"). Null, arrays and objects become "", which a value-taking operator then refuses
// as empty.
std::string value_text(const nlohmann::json &value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number() || value.is_boolean()) {
        return value.dump();
    }
    return "";
}

// One condition as SQL over the staged columns; the values it compares with are checked (a number column
// compared with "soon" is refused) before the filter runs.
struct Condition {
    // The WHERE fragment, with every typed value already quoted by the transaction.
    std::string sql;
    std::vector<std::pair<std::string, std::string>> keys; // (the value as typed, its key expression)
};

// Text-only operators and all text columns compare lowered text on both sides, while number and
// date columns compare keys from key_of and typed_key.
Condition condition_sql(pqxx::transaction_base &tx, const Column &column, const Operator &op,
                        const std::string &value) {
    const auto &cell = column.cell;
    // Quoted once up front; is_empty and is_not_empty ignore it.
    const auto quoted = tx.quote(value);
    const auto text_of = [](const std::string &sql) { return "lower(" + sql + ")"; };
    // The empty tests look at the trimmed cell, so a cell of only spaces counts as empty whatever
    // the column's type.
    if (op.name == "is_empty") {
        return {cell + " = ''", {}};
    }
    if (op.name == "is_not_empty") {
        return {cell + " <> ''", {}};
    }
    // Substring tests work on text for every column type, numbers and dates included, and match
    // without regard to case.
    if (op.name == "contains" || op.name == "not_contains") {
        return {"strpos(" + text_of(cell) + ", " + text_of(quoted) + ")" + (op.name == "contains" ? " > 0" : " = 0"),
                {}};
    }
    if (column.comparison == Comparison::Text) {
        const auto left = text_of(cell);
        // Each listed item is lowered; comma_list has already trimmed it.
        if (op.name == "in") {
            std::string list;
            for (const auto &item : comma_list(value)) {
                list += (list.empty() ? "" : ", ") + text_of(tx.quote(item));
            }
            return {left + " IN (" + list + ")", {}};
        }
        // The typed value is trimmed and lowered like the cell, so " Alpha " equals a cell holding
        // "alpha".
        const auto right = text_of("btrim(" + quoted + ")");
        if (op.name == "not_equals") {
            return {left + " <> " + right, {}};
        }
        // Only equals and the four orderings reach this line, and each has a comparison. Ordered
        // text compares the lowered strings by the database's collation.
        return {left + " " + std::string(op.comparison) + " " + right, {}};
    }
    Condition condition;
    // The cell's key is NULL when the cell does not fit the column's pattern. A comparison with
    // NULL is not true, so with =, the orderings and IN such a row does not pass.
    const auto left = key_of(column, cell);
    // Each typed value becomes a key expression and is also recorded in condition.keys.
    // filter_stored_file can then evaluate it alone and refuse a value whose key is NULL.
    const auto key = [&](const std::string &typed) {
        auto expression = typed_key(column, tx.quote(typed));
        condition.keys.emplace_back(typed, expression);
        return expression;
    };
    // "in" keys each listed item separately, so "1, 2,3" yields three checked keys.
    if (op.name == "in") {
        std::string list;
        for (const auto &item : comma_list(value)) {
            list += (list.empty() ? "" : ", ") + key(item);
        }
        condition.sql = left + " IN (" + list + ")";
    } else if (op.name == "not_equals") {
        // An empty cell is not equal to anything, so it is kept.
        condition.sql = left + " IS DISTINCT FROM " + key(value);
    } else {
        condition.sql = left + " " + std::string(op.comparison) + " " + key(value);
    }
    return condition;
}

} // namespace

// Collects every problem before throwing, so one answer names all the faulty conditions. logic
// must be exactly "AND" or "OR", and an empty one becomes AND.
SavedRowFilter read_saved_row_filter(const nlohmann::json &body) {
    FieldErrors errors;
    SavedRowFilter saved;
    saved.logic = text_field(body, "logic", "Logic", 3, errors);
    if (saved.logic.empty()) {
        saved.logic = "AND";
    }
    if (saved.logic != "AND" && saved.logic != "OR") {
        errors.add("logic", "Conditions combine with AND or OR.");
    }
    saved.filters = nlohmann::json::array();
    const auto given = body.find("filters");
    // A missing or null filters field saves no conditions. Anything else that is not an array, or
    // an array over the cap, is refused as a whole.
    if (given != body.end() && !given->is_null() && (!given->is_array() || given->size() > kMaxConditions)) {
        errors.add("filters", "A filter is a list of at most " + std::to_string(kMaxConditions) + " conditions.");
    } else if (given != body.end() && given->is_array()) {
        for (std::size_t i = 0; i < given->size(); ++i) {
            const auto &item = (*given)[i];
            // The operator is read only when it is a string, so a numeric operator becomes "" and
            // fails find_operator.
            const auto op = item.is_object() && item.value("operator", nlohmann::json()).is_string()
                                ? item["operator"].get<std::string>()
                                : std::string();
            if (!item.is_object() || !item.value("column", nlohmann::json()).is_string() ||
                find_operator(op) == nullptr) {
                errors.add("filters." + std::to_string(i),
                           "Condition " + std::to_string(i + 1) + " needs a column and a known operator.");
                continue;
            }
            // Only column, operator and value are kept, and any other field is dropped.
            const auto value = item.value("value", nlohmann::json());
            saved.filters.push_back({{"column", item["column"]},
                                     {"operator", op},
                                     {"value", value.is_string() || value.is_number() ? value : nlohmann::json("")}});
        }
    }
    // Throws when any condition was refused, so a partly valid filter is never returned.
    errors.check();
    return saved;
}

// Runs the filter in the caller's current workspace, as the caller, with the request's JSON body.
nlohmann::json filter_rows(Services &services, RequestContext &ctx) {
    return filter_stored_file(services, ctx.current_workspace(), ctx.current_caller().id, ctx.json());
}

nlohmann::json filter_stored_file(Services &services, const WorkspaceRef &workspace, long long user,
                                  const nlohmann::json &request) {
    const auto &body = require_object(request);
    FieldErrors errors;
    const auto file_id = text_field(body, "file_id", "The file", 64, errors);
    const auto logic = ascii_lower(text_field(body, "logic", "The logic", 8, errors));
    // An empty logic is allowed; it joins conditions with AND, since only "or" selects OR.
    if (!logic.empty() && logic != "and" && logic != "or") {
        errors.add("logic", "The logic must be AND or OR.");
    }
    const auto filters = body.find("filters");
    // An applied filter, unlike a saved one, needs at least one condition.
    if (filters == body.end() || !filters->is_array() || filters->empty()) {
        errors.add("filters", "Add at least one condition.");
    } else if (filters->size() > kMaxConditions) {
        errors.add("filters", "At most " + std::to_string(kMaxConditions) + " conditions can be applied at once.");
    }
    // Errors in the request's shape are thrown here, before a database connection is leased.
    errors.check();

    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    const auto source = stored_file_record(work, file_id);
    const auto source_table = staging_table(file_id);
    // The file's record can outlive its staging table. to_regclass gives NULL when the table is
    // gone, which is answered with 409.
    if (work.exec_params1("SELECT to_regclass($1) IS NULL", source_table)[0].as<bool>()) {
        throw ApiError(409, "file_gone", "The rows of this file are no longer kept; upload it again.");
    }
    // Columns are matched by exact header text. With duplicate headers the first match is the one
    // filtered.
    const auto headers = source["headers"].get<std::vector<std::string>>();

    std::vector<std::string> parts;
    for (std::size_t i = 0; i < filters->size(); ++i) {
        const auto &filter = (*filters)[i];
        const auto field = "filters." + std::to_string(i);
        if (!filter.is_object()) {
            errors.add(field, "A condition names a column, an operator and a value.");
            continue;
        }
        const auto name = text_field(filter, "column", "The column", 1000, errors);
        const auto at = std::find(headers.begin(), headers.end(), name);
        if (at == headers.end()) {
            errors.add(field + ".column", "The file has no column \"" + name + "\".");
            continue;
        }
        const auto *op = find_operator(filter.value("operator", ""));
        if (op == nullptr) {
            errors.add(field + ".operator", "Pick one of the operators.");
            continue;
        }
        const auto value = value_text(filter.value("value", nlohmann::json()));
        if (op->takes_value && trim(value).empty()) {
            errors.add(field + ".value", "Type a value to compare with.");
            continue;
        }
        if (utf8_length(value) > kMaxValueChars) {
            errors.add(field + ".value", "The value is too long.");
            continue;
        }
        Column column;
        // Staged columns are named c1, c2, ... by header position, so the third header reads c3,
        // trimmed.
        column.cell = "btrim(c" + std::to_string(at - headers.begin() + 1) + ")";
        // A column without a recorded type compares as text, and one without a date format gets
        // "".
        column.type = source["columns"].value(name, "text");
        column.format = source["date_formats"].value(name, "");
        // percent joins integer and number as a numeric comparison. Any other type, unknown ones
        // included, compares as text.
        column.comparison = column.type == "integer" || column.type == "number" || column.type == "percent"
                                ? Comparison::Number
                            : column.type == "date" || column.type == "datetime" ? Comparison::Date
                                                                                 : Comparison::Text;
        auto condition = condition_sql(work, column, *op, value);
        for (auto &[typed, expression] : condition.keys) {
            // Each typed key runs as its own SELECT in the transaction. A NULL result means the
            // value fits none of the accepted forms, and every such value is reported, not only
            // the first.
            if (!work.exec("SELECT " + expression)[0][0].is_null()) {
                continue;
            }
            // The message names the column's format, or YYYY-MM-DD when none was recorded, since
            // typed_key also accepts the ISO form.
            errors.add(field + ".value", column.comparison == Comparison::Number
                                             ? "\"" + typed + "\" is not a number."
                                             : "\"" + typed + "\" is not a date like " +
                                                   (column.format.empty() ? std::string("YYYY-MM-DD") : column.format) +
                                                   ".");
        }
        parts.push_back("(" + condition.sql + ")");
    }
    // Any refused condition stops the work here, before the new file is made.
    errors.check();

    // Conditions join in the order given, each in parentheses, with OR only when logic is "or".
    // For example, two conditions with logic "" give "(a) AND (b)".
    std::string where;
    for (const auto &part : parts) {
        where += (where.empty() ? "" : logic == "or" ? " OR " : " AND ") + part;
    }
    // The new file takes the source's name and size and is credited to `user`. Anything written
    // through `work` is undone if a later step throws, since commit comes last.
    const auto id =
        new_stored_file(work, source["file_name"].get<std::string>(), source["size"].get<long long>(), user);
    // Only column numbers, patterns and quoted literals reach this statement.
    const auto kept = work.exec("CREATE TABLE " + staging_table(id) + " AS SELECT * FROM " + source_table + " WHERE " +
                                where + " ORDER BY _line");
    // The new file keeps the source's headers and notes. Its row count is the number of rows the
    // CREATE TABLE ... AS copied, in source order by _line.
    StagedTable staged;
    staged.headers = headers;
    staged.notes = source["notes"].get<std::vector<std::string>>();
    staged.rows = static_cast<std::size_t>(kept.affected_rows());
    auto file = finish_stored_file(work, id, staged);
    work.commit();
    // "rows" is the kept count and "total" is the source's row_count, e.g. 40 rows of 120 passed.
    return {{"file", std::move(file)}, {"rows", staged.rows}, {"total", source["row_count"]}};
}

} // namespace vantlock::api::foundry
