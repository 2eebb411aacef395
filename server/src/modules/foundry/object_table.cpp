/*
 * Turns a data table into API output. shown_sql gives each column's select expression and
 * shown_value turns the fetched text into JSON. preview_table runs one bounded query and answers
 * JSON. export_table streams the whole table through a cursor into a temporary CSV that the
 * response sends as a download, and deletes that file if any step throws.
 */
#include "modules/foundry/object_table.hpp"

#include "app/config.hpp"
#include "app/services.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/csv_writer.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

namespace fs = std::filesystem;

constexpr long long kDefaultPreviewRows = 1000;
// Upper bound for a requested preview limit; larger requests are cut down, not refused.
constexpr long long kMaxPreviewRows = 5000;
// Rows per cursor FETCH, which is also how many CSV rows are buffered in memory before each write
// to the file.
constexpr long long kExportFetchRows = 5000;

} // namespace

std::string shown_sql(const ColumnSpec &column) {
    const auto name = quoted_column(column.physical);
    // Numbers go out as text so shown_value can parse them into JSON numbers.
    if (column.data_type == "NUMBER") {
        return name + "::text";
    }
    if (column.data_type == "DATE") {
        // A DATE column stored as date shows only the day; any other storage keeps the time of day
        // in HH24:MI:SS.
        return "to_char(" + name + (column.sql_type() == "date" ? ", 'YYYY-MM-DD')" : ", 'YYYY-MM-DD HH24:MI:SS')");
    }
    return name;
}

nlohmann::json shown_value(const ColumnSpec &column, const pqxx::field &field) {
    if (field.is_null()) {
        return nullptr;
    }
    if (column.data_type == "NUMBER") {
        // Parses the number's text without throwing; every other type comes back as the database's
        // text.
        return nlohmann::json::parse(field.c_str(), nullptr, false);
    }
    return field.as<std::string>();
}

long long preview_limit(const RequestContext &ctx) {
    const auto asked = ctx.query.get("limit");
    if (!asked) {
        return kDefaultPreviewRows;
    }
    const auto parsed = parse_unsigned(*asked);
    // Unparsable text and 0 are refused: limit=9000 gives 5000, limit=abc gives a 400.
    if (!parsed || *parsed == 0) {
        throw ApiError(400, "invalid_query", "limit must be a whole number above 0.");
    }
    return static_cast<long long>(std::min<unsigned long long>(*parsed, kMaxPreviewRows));
}

nlohmann::json preview_table(pqxx::transaction_base &tx, const std::string &table,
                             const std::vector<ColumnSpec> &columns, const std::string &order_by, long long limit) {
    auto headers = nlohmann::json::array();
    auto types = nlohmann::json::object();
    std::string select;
    for (const auto &column : columns) {
        headers.push_back(column.display_name);
        types[column.display_name] = column.shown_type();
        select += (select.empty() ? "" : ", ") + shown_sql(column);
    }
    auto data = nlohmann::json::array();
    // With no columns there is nothing to select, so no query runs and the answer has empty
    // headers and data.
    if (columns.empty()) {
        return {{"headers", headers}, {"columns", types}, {"data", data}};
    }
    for (const auto &row :
         tx.exec("SELECT " + select + " FROM " + table + " ORDER BY " + order_by + " LIMIT " + std::to_string(limit))) {
        auto values = nlohmann::json::array();
        // Fields are read by position, in the same order the select list was built.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            values.push_back(shown_value(columns[i], row[static_cast<int>(i)]));
        }
        data.push_back(std::move(values));
    }
    return {{"headers", headers}, {"columns", types}, {"data", data}};
}

Response export_table(Services &services, RequestContext &ctx,
                      const std::function<TableView(pqxx::transaction_base &)> &view) {
    // A random name per export under the upload directory; the catch below deletes it if anything
    // fails before the response takes it.
    const auto path = services.config.upload_dir() / ("export-" + random_token() + ".csv");
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::string object_name;
    try {
        auto lease = services.pools.lease(ctx.current_workspace().database);
        pqxx::work read(*lease);
        const auto source = view(read);
        const auto &columns = source.columns;
        object_name = source.object_name;
        // Text a spreadsheet would run as a formula starts with a quote mark; numbers and dates never do.
        const auto safe = [](const std::string &text) {
            // The regex matches a leading =, +, @, tab, carriage return or -; such text gets a
            // quote mark prefixed, so =SUM(A1) becomes '=SUM(A1).
            return "CASE WHEN " + text + " ~ '^[=+@\\t\\r-]' THEN '''' || " + text + " ELSE " + text + " END";
        };
        std::string select;
        std::vector<std::string> headers;
        for (const auto &column : columns) {
            auto value = shown_sql(column);
            if (column.percent()) {
                // Percent columns get their sign appended and do not pass through the formula
                // guard.
                value = value + " || '%'";
            } else if (column.data_type == "STRING") {
                value = safe(value);
            }
            select += (select.empty() ? "" : ", ") + value;
            const auto &name = column.display_name;
            // Header names get the same guard in C++, since they never pass through SQL.
            headers.push_back(!name.empty() && std::string_view("=+-@\t\r").find(name[0]) != std::string_view::npos
                                  ? "'" + name
                                  : name);
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The UTF-8 byte order mark leads the file so spreadsheet programs read the text as UTF-8.
        std::string csv = "\xEF\xBB\xBF";
        std::vector<std::string_view> cells(headers.begin(), headers.end());
        append_csv_row(csv, cells);
        if (!columns.empty()) {
            // A cursor lives only inside an open transaction, which is why the view's work stays
            // open for the whole loop; NO SCROLL allows forward fetches only.
            read.exec0("DECLARE object_export NO SCROLL CURSOR FOR SELECT " + select + " FROM " + source.table +
                       " ORDER BY " + source.order_by);
            for (;;) {
                const auto rows = read.exec("FETCH " + std::to_string(kExportFetchRows) + " FROM object_export");
                for (const auto &row : rows) {
                    cells.clear();
                    for (const auto &field : row) {
                        // The views point into `rows`, which stays alive until append_csv_row has
                        // used them; a NULL gives an empty view.
                        cells.emplace_back(field.is_null() ? std::string_view() : std::string_view(field.c_str()));
                    }
                    append_csv_row(csv, cells);
                }
                out << csv;
                csv.clear();
                // A batch shorter than kExportFetchRows is the last one; when the row count is an
                // exact multiple, one more empty fetch ends the loop.
                if (rows.size() < static_cast<std::size_t>(kExportFetchRows)) {
                    break;
                }
            }
        }
        out << csv;
        out.close();
        // Write errors show only in the stream state, checked after close so that buffered data is
        // included.
        if (!out) {
            throw ApiError(500, "export_failed", "The server could not write the export.");
        }
    } catch (...) {
        // Any failure, in the database or on disk, removes the partial export before rethrowing.
        fs::remove(path, ignored);
        throw;
    }
    Response response;
    response.file = path;
    response.file_size = fs::file_size(path);
    response.remove_file = true;
    response.content_type = "text/csv; charset=utf-8";
    response.headers.set("Content-Disposition", "attachment; filename=\"" + object_name + ".csv\"");
    return response;
}

} // namespace vantlock::api::foundry
