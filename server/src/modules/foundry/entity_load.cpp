/*
 * Loads a staged file into an entity's data table entirely in SQL. load_rows first tries one
 * strict INSERT inside a subtransaction, built by write_rows with strict_value_sql casts. If
 * PostgreSQL raises an error, that attempt is rolled back and a temp table load_failed is filled
 * from typed_value_sql conversions, one row per bad line with its joined reasons. Then either the
 * failed rows are streamed out as CSV through a cursor and nothing is written, or write_rows runs
 * again leniently, skipping the lines in load_failed. load_message turns the counts left in
 * LoadResult into a sentence.
 */
#include "modules/foundry/entity_load.hpp"

#include "modules/foundry/column_detection.hpp"
#include "modules/foundry/csv_writer.hpp"

#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// What a number may look like in a load: the detection's pattern with a bounded exponent (so no value can
// overflow numeric), or digits grouped by thousands separators.
constexpr std::string_view kLoadNumber = R"(^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]{1,3})?$)";
// Accepts one to three leading digits followed by groups of exactly three, so "1,234,567.89"
// matches and "12,34" does not; a value that does not match becomes NULL in the checked pass.
constexpr std::string_view kGroupedNumber = R"(^[+-]?[0-9]{1,3}(,[0-9]{3})+([.][0-9]+)?$)";
// Rows per FETCH from the failed-rows cursor, which is also the size of each CSV piece. A fetch
// that returns fewer rows ends the loop, so a multiple of 5000 failed rows ends with one empty
// fetch and an empty piece.
constexpr long long kFetchRows = 5000;
// Only the first three reasons, taken in line order, go into first_reasons for the message.
constexpr std::size_t kReasonsInMessage = 3;

// Builds one CASE branch that applies `expression` only when `v` matches `pattern`,
// case-insensitively with any_case. The cast inside therefore never sees text it cannot read, and
// text that matches no branch falls out of the CASE as NULL.
std::string guarded(const std::string &v, std::string_view pattern, const std::string &expression,
                    bool any_case = false) {
    return "WHEN " + v + (any_case ? " ~* " : " ~ ") + sql_literal(pattern) + " THEN " + expression;
}

// Takes the 1-based `which`-th piece of `text` split on `separator`, as a bigint; for "10-20-30"
// with '-' and 2 it gives 20.
std::string part(const std::string &text, char separator, int which) {
    return "split_part(" + text + ", '" + std::string(1, separator) + "', " + std::to_string(which) + ")::bigint";
}

// Passes the pieces to the SQL function data_date in year, month, day order, whatever order the
// format uses.
std::string day(const std::string &y, const std::string &m, const std::string &d) {
    return "data_date(" + y + ", " + m + ", " + d + ")";
}

// Emits one WHEN branch per known format, reordering the pieces into year, month, day. For
// "DD/MM/YYYY" month_first is false, so piece 2 is the month and piece 1 the day. An unknown
// format gives a branch that never fires, so every value reads as NULL.
std::string date_sql(std::string_view format, const std::string &v) {
    if (format == "YYYY-MM-DD") {
        return guarded(v, kIsoDate, day(part(v, '-', 1), part(v, '-', 2), part(v, '-', 3)));
    }
    if (format == "YYYY/MM/DD") {
        return guarded(v, kYearSlash, day(part(v, '/', 1), part(v, '/', 2), part(v, '/', 3)));
    }
    if (format == "MM/DD/YYYY" || format == "DD/MM/YYYY") {
        const bool month_first = format[0] == 'M';
        return guarded(v, kSlash,
                       day(part(v, '/', 3), part(v, '/', month_first ? 1 : 2), part(v, '/', month_first ? 2 : 1)));
    }
    if (format == "MM-DD-YYYY" || format == "DD-MM-YYYY") {
        const bool month_first = format[0] == 'M';
        return guarded(v, kDash,
                       day(part(v, '-', 3), part(v, '-', month_first ? 1 : 2), part(v, '-', month_first ? 2 : 1)));
    }
    if (format == "DD MMM YYYY") {
        // Turns the first three letters of the second word into a month number: "mar" sits at
        // position 7, so (7+2)/3 = 3, and "dec" at 34 gives 12. An unknown abbreviation gives
        // strpos 0, and integer division makes that 0.
        const auto month =
            "((strpos('janfebmaraprmayjunjulaugsepoctnovdec', lower(left(split_part(" + v + ", ' ', 2), 3))) + 2) / 3)";
        return guarded(v, kMonthName, day(part(v, ' ', 3), month, part(v, ' ', 1)), true);
    }
    if (format == "YYYY-MM-DD HH:mm:ss") {
        // The pattern bounds hours, minutes and seconds, so the time cast cannot fail.
        return guarded(v, kIsoDateTime,
                       day("substr(" + v + ", 1, 4)::bigint", "substr(" + v + ", 6, 2)::bigint",
                           "substr(" + v + ", 9, 2)::bigint") +
                           " + substr(" + v + ", 12, 8)::time");
    }
    if (format == "MM/DD/YYYY HH:mm") {
        // The text before the first space is the date and the text after it is the time, added to
        // the day.
        const auto date = "split_part(" + v + ", ' ', 1)";
        return guarded(v, kSlashTime,
                       day(part(date, '/', 3), part(date, '/', 1), part(date, '/', 2)) + " + split_part(" + v +
                           ", ' ', 2)::time");
    }
    return "WHEN false THEN NULL";
}

std::string raw_of(std::size_t file_column) {
    // Trims staging column c<n> and turns an empty or blank cell into NULL, so every converter
    // treats NULL as "no value" and never sees surrounding spaces.
    return "nullif(btrim(s.c" + std::to_string(file_column) + "), '')";
}

// Why a value of the column does not convert, as an SQL format() pattern for the display name and value.
std::string refusal(const ColumnSpec &column) {
    // Percent is tested first because percent columns also have data_type NUMBER.
    if (column.percent()) {
        return "%s: \"%s\" is not a percentage";
    }
    if (column.data_type == "NUMBER") {
        return "%s: \"%s\" is not a number";
    }
    return "%s: \"%s\" is not a date in " + column.date_format.value_or("") + " form";
}

} // namespace

// Numbers never hold an "n", so NaN and Infinity are refused before the cast; date shapes are matched before
// the cast, which checks the calendar.
std::string strict_value_sql(const ColumnSpec &column, const std::string &raw) {
    // This is the branch taken on unreadable text; the call passes a NULL of the column's type so
    // that every CASE branch has one result type.
    const auto refused = "data_refused(NULL::" + column.sql_type() + ")";
    if (column.data_type == "NUMBER") {
        const auto number =
            column.percent() ? "(CASE WHEN right(" + raw + ", 1) = '%' THEN left(" + raw + ", -1) ELSE " + raw + " END)"
                             : raw;
        return "CASE WHEN " + raw + " IS NULL THEN NULL WHEN strpos(lower(" + raw + "), 'n') > 0 THEN " + refused +
               " ELSE " + number + "::numeric END";
    }
    if (column.data_type != "DATE") {
        // STRING columns pass the trimmed text through unchanged, NULL included.
        return raw;
    }
    const auto format = column.date_format.value_or("");
    std::string_view pattern;
    std::string cast;
    if (format == "YYYY-MM-DD") {
        pattern = kIsoDate;
        cast = raw + "::date"; // the ISO shape reads the same under every date style
    } else if (format == "YYYY-MM-DD HH:mm:ss") {
        pattern = kIsoDateTime;
        cast = raw + "::timestamp";
    } else if (format == "MM/DD/YYYY HH:mm") {
        pattern = kSlashTime;
        cast = "to_timestamp(" + raw + ", 'MM/DD/YYYY HH24:MI')::timestamp";
    } else if (format == "YYYY/MM/DD") {
        pattern = kYearSlash;
        cast = "to_date(" + raw + ", 'YYYY/MM/DD')";
    } else if (format == "MM/DD/YYYY" || format == "DD/MM/YYYY") {
        pattern = kSlash;
        cast = "to_date(" + raw + ", '" + format + "')";
    } else if (format == "MM-DD-YYYY" || format == "DD-MM-YYYY") {
        pattern = kDash;
        cast = "to_date(" + raw + ", '" + format + "')";
    } else {
        // A format with no plain cast here, such as "DD MMM YYYY", reuses the checked conversion
        // and is refused wherever that conversion yields NULL.
        return "CASE WHEN " + raw + " IS NULL THEN NULL ELSE coalesce(" + typed_value_sql(column, raw) + ", " +
               refused + ") END";
    }
    // The shape is checked before the cast, so only text of the right form reaches it; such text
    // that is not a real calendar day still fails inside the cast.
    return "CASE WHEN " + raw + " IS NULL THEN NULL WHEN " + raw + " ~ " + sql_literal(pattern) + " THEN " + cast +
           " ELSE " + refused + " END";
}

namespace {

// Writes the staged rows into the table. `strict`: a value that does not convert stops the statement (the
// quick path, for files without a bad row); else the rows the checked pass refused are left out.
void write_rows(pqxx::transaction_base &work, const LoadRequest &request, const LoadAdditions &additions,
                const LoadField *key, LoadResult &result, bool strict) {
    // Four lists are built in step: the target column names, each field's conversion aliased t<i>,
    // the outer reads v.t<i>, and the upsert SET clauses. The key is left out of the SET clauses
    // because it is the conflict target.
    std::string targets;
    std::string converted;
    std::string selected;
    std::string updates;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const auto &field = request.fields[i];
        const auto name = quoted_column(field.column.physical);
        const auto raw = raw_of(field.file_column);
        targets += name + ", ";
        converted += ", " + (strict ? strict_value_sql(field.column, raw) : typed_value_sql(field.column, raw)) +
                     " AS t" + std::to_string(i);
        selected += load_value(i) + ", ";
        if (!field.column.is_primary_key) {
            updates += name + " = EXCLUDED." + name + ", ";
        }
    }
    // Extra columns appear only in the outer select, because their values are SQL over v and the
    // joins. They have no SET clause, so an upserted row keeps the extra values it already had.
    for (const auto &extra : additions.extra) {
        targets += extra.column + ", ";
        selected += extra.value + ", ";
    }
    std::string rows = "SELECT s._line" + converted + " FROM " + request.staging + " s";
    // Only the lenient pass consults load_failed, and only when lines failed; the checked pass in
    // load_rows creates that table.
    if (!strict && result.failed > 0) {
        rows += " WHERE NOT EXISTS (SELECT 1 FROM load_failed f WHERE f._line = s._line)";
    }
    // Every written row also gets this load's id and one now() for the whole statement.
    std::string insert = "INSERT INTO " + request.table + " (" + targets + "_load_id, _loaded_at) SELECT " + selected +
                         std::to_string(request.load_id) + ", now() FROM (" + rows + ") v" + additions.joins;
    if (!request.upsert) {
        result.inserted = static_cast<long long>(work.exec0(insert).affected_rows());
        return;
    }
    // The object is locked for the load, so what the table gained is what was new; the rest updated.
    const auto count = "SELECT count(*) FROM " + request.table;
    // Example: a table of 100 rows takes a file of 30 rows, 10 of whose keys already exist.
    // affected_rows is 30, the count afterwards is 120, so inserted = 20 and updated = 30 - 20 =
    // 10.
    const auto before = work.exec1(count)[0].as<long long>();
    insert += " ON CONFLICT (" + quoted_column(key->column.physical) + ") DO UPDATE SET " + updates +
              "_load_id = EXCLUDED._load_id, _loaded_at = EXCLUDED._loaded_at";
    const auto written = static_cast<long long>(work.exec0(insert).affected_rows());
    result.inserted = work.exec1(count)[0].as<long long>() - before;
    result.updated = written - result.inserted;
}

} // namespace

std::string typed_value_sql(const ColumnSpec &column, const std::string &raw) {
    if (column.data_type == "NUMBER") {
        // Tries a plain number first, then digits grouped by commas with the commas removed, then,
        // for percent columns, the percent shape with the "%" and the spaces before it removed.
        // Text that matches none of these is NULL.
        std::string sql = "CASE " + guarded(raw, kLoadNumber, raw + "::numeric") + " " +
                          guarded(raw, kGroupedNumber, "replace(" + raw + ", ',', '')::numeric");
        if (column.percent()) {
            sql += " " + guarded(raw, kPercent, "regexp_replace(" + raw + ", '\\s*%$', '')::numeric");
        }
        return sql + " END";
    }
    if (column.data_type == "DATE") {
        return "CASE " + date_sql(column.date_format.value_or(""), raw) + " END";
    }
    return raw;
}

std::string load_value(std::size_t index) {
    // Names field i's converted value in the outer select, for example "v.t3" for i = 3. This
    // matches the "AS t<i>" aliases that write_rows gives.
    return "v.t" + std::to_string(index);
}

LoadResult load_rows(pqxx::work &work, const LoadRequest &request, const std::vector<std::string> &file_headers,
                     const std::function<void(const std::string &)> &write_failed, const LoadAdditions &additions) {
    // If several fields are flagged as the primary key, the last one is taken.
    const LoadField *key = nullptr;
    for (const auto &field : request.fields) {
        if (field.column.is_primary_key) {
            key = &field;
        }
    }
    // An upsert without a key field is refused before any SQL runs.
    if (request.upsert && key == nullptr) {
        throw std::logic_error("an upsert needs its key column");
    }

    // Most files are clean: one statement that stops at the first bad value, empty key or repeated key. Only
    // when it stops are the rows checked one by one in SQL for their reasons.
    LoadResult result;
    try {
        // The subtransaction is a savepoint: on any sql_error its writes roll back while the outer
        // work stays usable. The result is then reset so that no count from the attempt survives.
        pqxx::subtransaction attempt(work, "load_unchecked");
        write_rows(attempt, request, additions, key, result, true);
        attempt.commit();
        return result;
    } catch (const pqxx::sql_error &) {
        result = {};
    }

    // Every value converted once, with its raw text beside it, and the last line each key is on.
    std::string values;
    // Each check is a CASE that is NULL when it passes. concat_ws skips NULLs, so a line's reasons
    // join with "; ", and a clean line gets '' and is filtered out.
    std::string reasons;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const auto &field = request.fields[i];
        const auto raw = raw_of(field.file_column);
        values += ", " + raw + " AS r" + std::to_string(i) + ", " + typed_value_sql(field.column, raw) + " AS t" +
                  std::to_string(i);
        // Only NUMBER and DATE can fail to convert. The check is text present but a NULL
        // conversion, and the text shown is cut to 80 characters.
        if (field.column.data_type != "STRING") {
            reasons += ", CASE WHEN v.r" + std::to_string(i) + " IS NOT NULL AND v.t" + std::to_string(i) +
                       " IS NULL THEN format(" + work.quote(refusal(field.column)) + ", " +
                       work.quote(field.column.display_name) + ", left(v.r" + std::to_string(i) + ", 80)) END";
        }
    }
    auto required = additions.required;
    if (key != nullptr) {
        // The key's field index is recovered from its position in `fields` by pointer difference.
        required.push_back({static_cast<std::size_t>(key - request.fields.data()), "Primary key"});
    }
    for (const auto &field : required) {
        const auto i = std::to_string(field.field);
        const auto name =
            work.quote(field.label + " \"" + request.fields[field.field].column.display_name + "\" is empty");
        // A field counts as empty only when both its raw text and its converted value are NULL. A
        // present value that does not convert is reported by the conversion reason instead.
        reasons += ", CASE WHEN v.t" + i + " IS NULL AND v.r" + i + " IS NULL THEN " + name + " END";
    }
    std::string last_line = "NULL::bigint";
    if (key != nullptr) {
        const auto k = std::to_string(key - request.fields.data());
        const auto key_name = work.quote("Primary key \"" + key->column.display_name + "\"");
        reasons += ", CASE WHEN v.t" + k + " IS NOT NULL AND v.last_line <> v._line THEN format('%s value \"%s\" " +
                   "appears again on line %s', " + key_name + ", left(v.r" + k + ", 80), v.last_line) END";
        last_line = "max(w._line) OVER (PARTITION BY w.t" + k + ")";
    }
    // ON COMMIT DROP keeps load_failed only until the caller's transaction ends.
    work.exec0("CREATE TEMP TABLE load_failed ON COMMIT DROP AS SELECT _line, reason FROM (SELECT v._line, "
               "concat_ws('; '" +
               reasons + ") AS reason FROM (SELECT w.*, " + last_line + " AS last_line FROM (SELECT s._line" + values +
               " FROM " + request.staging + " s) w) v) f WHERE reason <> ''");

    result.failed = work.exec1("SELECT count(*) FROM load_failed")[0].as<long long>();
    if (result.failed > 0) {
        for (const auto &row : work.exec("SELECT _line, reason FROM load_failed ORDER BY _line LIMIT " +
                                         std::to_string(kReasonsInMessage))) {
            result.first_reasons.push_back("line " + row[0].as<std::string>() + ": " + row[1].as<std::string>());
        }
    }
    if (result.failed > 0 && !request.discard_failed) {
        // The refused rows as the file had them, with why; read in pieces through a cursor.
        std::string csv;
        // The header row is the file's own headers plus "error". `cells` holds views and is reused
        // for every row.
        std::vector<std::string_view> cells(file_headers.begin(), file_headers.end());
        cells.emplace_back("error");
        append_csv_row(csv, cells);
        std::string columns;
        // Selects every staging column c1..cN, not only the mapped fields, so the refused rows
        // come back as the file had them.
        for (std::size_t i = 1; i <= file_headers.size(); ++i) {
            columns += "s.c" + std::to_string(i) + ", ";
        }
        work.exec0("DECLARE load_failed_rows NO SCROLL CURSOR FOR SELECT " + columns +
                   "'line ' || f._line || ': ' || f.reason FROM load_failed f JOIN " + request.staging +
                   " s USING (_line) ORDER BY f._line");
        for (;;) {
            const auto rows = work.exec("FETCH " + std::to_string(kFetchRows) + " FROM load_failed_rows");
            // `texts` owns copies of the row's strings so that the views in `cells` stay valid
            // while the row is written.
            std::vector<std::string> texts;
            for (const auto &row : rows) {
                texts.clear();
                for (const auto &field : row) {
                    texts.push_back(field.c_str());
                }
                cells.assign(texts.begin(), texts.end());
                append_csv_row(csv, cells);
            }
            // Each piece is handed out right after its fetch, so at most kFetchRows rows of CSV
            // are held at once. The header goes out with the first piece.
            write_failed(csv);
            csv.clear();
            if (rows.size() < static_cast<std::size_t>(kFetchRows)) {
                break;
            }
        }
        work.exec0("CLOSE load_failed_rows");
        result.refused = true;
        return result;
    }

    // This pass also runs when the strict attempt failed but no line failed the checks. For
    // example, "1,234" stops the strict ::numeric cast but is read by the grouped-number branch
    // here, so every row is written.
    write_rows(work, request, additions, key, result, false);
    return result;
}

std::string load_message(const LoadResult &result) {
    // Example: 1 new, 0 updated and 2 failed gives "Loaded 1 row: 1 new, 0 updated. 2 rows failed
    // validation and were left out."
    const auto rows = [](long long n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); };
    std::string message = "Loaded " + rows(result.inserted + result.updated) + ": " + std::to_string(result.inserted) +
                          " new, " + std::to_string(result.updated) + " updated.";
    if (result.failed > 0) {
        message += " " + rows(result.failed) + " failed validation and " + (result.failed == 1 ? "was" : "were") +
                   " left out.";
    }
    return message;
}

} // namespace vantlock::api::foundry
