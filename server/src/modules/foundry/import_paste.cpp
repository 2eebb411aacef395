#include "modules/foundry/import_paste.hpp"

#include "common/text.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "modules/foundry/csv_reader.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantlock::api::foundry {

namespace {

constexpr std::size_t kPasteTabStop = 8;
constexpr std::size_t kPasteWideGap = 2; // spaces that set columns apart, where one space sits between words

const std::string kPasteNoTable =
    "The text holds no table: paste a header row and rows of values, with the columns separated by tabs, commas, "
    "semicolons, pipes or spaces.";

// Web pages and mail programs pad table cells with no-break and figure spaces; they align like spaces.
std::string paste_plain_spaces(std::string_view text) {
    auto clean = valid_utf8(text);
    if (clean.starts_with("\xEF\xBB\xBF")) {
        clean.erase(0, 3);
    }
    std::string out;
    out.reserve(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const std::string_view rest(clean.data() + i, clean.size() - i);
        if (rest.starts_with("\xC2\xA0")) { // U+00A0
            out += ' ';
            i += 1;
        } else if (rest.starts_with("\xE2\x80\x87") || rest.starts_with("\xE2\x80\xAF")) { // U+2007, U+202F
            out += ' ';
            i += 2;
        } else {
            out += clean[i];
        }
    }
    return out;
}

bool paste_blank(std::string_view line) {
    return trim(line).empty();
}

// The non-blank lines of the text; LF, CR LF and CR end a line.
std::vector<std::string_view> paste_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r') {
            continue;
        }
        const auto line = text.substr(start, i - start);
        if (!paste_blank(line)) {
            lines.push_back(line);
        }
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
    }
    return lines;
}

// A rule of a drawn table: |---|:--:|, +----+----+, ---+--- or a lone run of dashes.
bool paste_rule_line(std::string_view line) {
    bool dashes = false;
    for (const char c : trim(line)) {
        if (c == '-' || c == '=') {
            dashes = true;
        } else if (c != '|' && c != '+' && c != ':' && c != ' ' && c != '\t') {
            return false;
        }
    }
    return dashes;
}

// The cells of one line of a drawn table: the outer pipes dropped, "\|" a pipe inside a cell.
std::vector<std::string> paste_pipe_cells(std::string_view line) {
    auto rest = trim(line);
    if (rest.starts_with('|')) {
        rest.remove_prefix(1);
    }
    if (rest.ends_with('|') && !rest.ends_with("\\|")) {
        rest.remove_suffix(1);
    }
    std::vector<std::string> cells(1);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '|') {
            cells.back() += '|';
            ++i;
        } else if (rest[i] == '|') {
            cells.emplace_back();
        } else {
            cells.back() += rest[i];
        }
    }
    for (auto &cell : cells) {
        cell = std::string(trim(cell));
    }
    return cells;
}

// A drawn table: every line that is not a rule has a pipe, and either a rule line separates the header or the
// rows start with a pipe.
std::optional<TableRows> paste_pipe_table(const std::vector<std::string_view> &lines) {
    bool ruled = false;
    bool outer_pipes = true;
    std::vector<std::string_view> content;
    for (const auto line : lines) {
        if (paste_rule_line(line)) {
            ruled = true;
            continue;
        }
        if (line.find('|') == std::string_view::npos) {
            return std::nullopt;
        }
        outer_pipes = outer_pipes && trim(line).starts_with('|');
        content.push_back(line);
    }
    if (content.empty() || (!ruled && !outer_pipes)) {
        return std::nullopt;
    }
    TableRows rows;
    for (const auto line : content) {
        rows.push_back(paste_pipe_cells(line));
    }
    return rows;
}

// Delimited text, read as an uploaded file would be: nullopt when the first line names a single column.
Result<std::optional<TableRows>> paste_delimited(std::string_view text) {
    const auto dialect = sniff_csv(text);
    if (!dialect) {
        return failed(std::string("The text holds control characters, not a table."));
    }
    TableRows rows;
    CsvReader reader(*dialect, [&rows](std::vector<std::string> &fields, std::size_t) {
        for (auto &field : fields) {
            field = std::string(trim(field));
        }
        rows.push_back(std::move(fields));
        return true;
    });
    reader.feed(text);
    if (const auto finished = reader.finish(); !finished) {
        // The reader speaks of files; this is a paste.
        auto message = finished.error();
        if (message.starts_with("The file ")) {
            message.replace(0, 8, "The text");
        }
        return failed(message);
    }
    if (rows.empty() || rows.front().size() < 2) {
        return std::optional<TableRows>();
    }
    return std::optional<TableRows>(std::move(rows));
}

bool paste_space(char32_t c) {
    return c == U' ' || c == U'\t';
}

std::string paste_trimmed(std::u32string_view text) {
    while (!text.empty() && paste_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && paste_space(text.back())) {
        text.remove_suffix(1);
    }
    return utf8_of(text);
}

// A line as the columns of a fixed-width font see it: tabs expanded to their stops.
std::u32string paste_columns_of(std::string_view line) {
    std::u32string out;
    for (const char32_t c : code_points(line)) {
        if (c == U'\t') {
            out.append(kPasteTabStop - out.size() % kPasteTabStop, U' ');
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == U' ') {
        out.pop_back();
    }
    return out;
}

// Each line split at runs of `gap` or more spaces; nullopt unless every line has the same number of fields,
// at least two.
std::optional<TableRows> paste_split_at_gaps(const std::vector<std::u32string> &lines, std::size_t gap) {
    TableRows rows;
    for (const auto &line : lines) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        while (start < line.size() && line[start] == U' ') {
            ++start;
        }
        std::size_t i = start;
        while (i < line.size()) {
            if (line[i] != U' ') {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < line.size() && line[end] == U' ') {
                ++end;
            }
            if (end - i >= gap) {
                cells.push_back(paste_trimmed(std::u32string_view(line).substr(start, i - start)));
                start = end;
            }
            i = end;
        }
        cells.push_back(paste_trimmed(std::u32string_view(line).substr(start)));
        if (cells.size() < 2 || (!rows.empty() && cells.size() != rows.front().size())) {
            return std::nullopt;
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Columns of an aligned table: character positions blank on every line, in runs wide enough to tell them from
// the space between two words. Finds columns that some rows leave empty, which splitting each line cannot.
std::optional<TableRows> paste_split_at_blank_positions(const std::vector<std::u32string> &lines) {
    std::size_t width = 0;
    for (const auto &line : lines) {
        width = std::max(width, line.size());
    }
    std::vector<bool> blank(width, true);
    for (const auto &line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            blank[i] = blank[i] && line[i] == U' ';
        }
    }
    std::size_t first = 0;
    while (first < width && blank[first]) {
        ++first;
    }
    // Column spans [start, end): content between runs of blank positions.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t start = first;
    std::size_t i = first;
    while (i < width) {
        if (!blank[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < width && blank[end]) {
            ++end;
        }
        if (end == width) {
            break; // trailing blanks of every line
        }
        if (end - i >= kPasteWideGap) {
            spans.emplace_back(start, i);
            start = end;
        }
        i = end;
    }
    spans.emplace_back(start, width);
    if (spans.size() < 2) {
        return std::nullopt;
    }
    TableRows rows;
    for (const auto &line : lines) {
        std::vector<std::string> cells;
        for (const auto &[from, to] : spans) {
            const std::u32string_view view(line);
            cells.push_back(from < view.size() ? paste_trimmed(view.substr(from, to - from)) : std::string());
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Every row as wide as the widest; rows and columns blank throughout dropped.
TableRows paste_squared(TableRows rows) {
    std::erase_if(rows, [](const auto &row) {
        return std::all_of(row.begin(), row.end(), [](const auto &cell) { return cell.empty(); });
    });
    std::size_t width = 0;
    for (const auto &row : rows) {
        width = std::max(width, row.size());
    }
    for (auto &row : rows) {
        row.resize(width);
    }
    for (std::size_t column = width; column-- > 0;) {
        const bool used =
            std::any_of(rows.begin(), rows.end(), [column](const auto &row) { return !row[column].empty(); });
        if (!used) {
            for (auto &row : rows) {
                row.erase(row.begin() + static_cast<std::ptrdiff_t>(column));
            }
        }
    }
    return rows;
}

ApiError paste_refusal(int status, const std::string &code, const std::string &message) {
    return ApiError(status, code, message).with_field("text", message);
}

} // namespace

Result<PastedTable> read_pasted_table(std::string_view text) {
    const auto plain = paste_plain_spaces(text);
    const auto lines = paste_lines(plain);
    if (lines.empty()) {
        return failed(std::string("Paste the rows of a table: the text is empty."));
    }
    PastedTable table;
    if (auto drawn = paste_pipe_table(lines)) {
        table.layout = PasteLayout::PipeTable;
        table.rows = std::move(*drawn);
    } else if (auto delimited = paste_delimited(plain); !delimited) {
        return failed(delimited.error());
    } else if (*delimited) {
        table.layout = PasteLayout::Delimited;
        table.rows = std::move(**delimited);
    } else if (lines.size() < 2) {
        return failed(kPasteNoTable);
    } else {
        std::vector<std::u32string> columns;
        for (const auto line : lines) {
            columns.push_back(paste_columns_of(line));
        }
        if (auto gaps = paste_split_at_gaps(columns, kPasteWideGap)) {
            table.layout = PasteLayout::Aligned;
            table.rows = std::move(*gaps);
        } else if (auto positions = paste_split_at_blank_positions(columns)) {
            table.layout = PasteLayout::Aligned;
            table.rows = std::move(*positions);
        } else if (auto spaced = paste_split_at_gaps(columns, 1)) {
            table.layout = PasteLayout::SingleSpaced;
            table.rows = std::move(*spaced);
        } else {
            table.layout = PasteLayout::OneColumn;
            table.rows.reserve(columns.size());
            for (const auto &line : columns) {
                table.rows.push_back({paste_trimmed(line)});
            }
        }
    }
    table.rows = paste_squared(std::move(table.rows));
    if (table.rows.empty()) {
        return failed(kPasteNoTable);
    }
    return table;
}

nlohmann::json import_paste(const nlohmann::json &body) {
    const auto &object = require_object(body);
    const auto found = object.find("text");
    if (found == object.end() || found->is_null()) {
        throw paste_refusal(400, "invalid", "Paste the rows of a table.");
    }
    if (!found->is_string()) {
        throw paste_refusal(400, "invalid", "The pasted table must be sent as text.");
    }
    const auto &text = found->get_ref<const std::string &>();
    if (text.size() > kPasteTextLimit) {
        throw paste_refusal(
            413, "too_large",
            "The pasted text is larger than the " + std::to_string(kPasteTextLimit / (std::size_t{1024} * 1024)) +
                " MB that can be read at once; paste fewer rows, or save them as a file and upload it.");
    }
    const auto table = read_pasted_table(text);
    if (!table) {
        throw paste_refusal(400, "invalid", table.error());
    }
    return {{"csv", csv_text(table->rows)},
            {"rows", table->rows.size() - 1},
            {"columns", table->rows.front().size()},
            {"method", "local"}};
}

} // namespace vantlock::api::foundry
