/*
 * Writes rows as comma-delimited CSV text with CR LF after each row. csv_text copies each stored
 * row into a vector of views and passes it to append_csv_row, which does all the quoting, so whole
 * tables and rows written one by one come out the same.
 */
#include "modules/foundry/csv_writer.hpp"

#include <string_view>

namespace vantlock::api::foundry {

namespace {

// Semicolon, tab and pipe count too, so a later sniff of the written text can't pick one of them
// over the comma.
bool needs_quotes(std::string_view field) {
    return field.find_first_of(",\"\r\n;\t|") != std::string_view::npos;
}

} // namespace

void append_csv_row(std::string &out, const std::vector<std::string_view> &fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        const auto field = fields[i];
        // A lone empty field would make a blank line, which readers skip.
        const bool lone_empty = fields.size() == 1 && field.empty();
        if (!needs_quotes(field) && !lone_empty) {
            out += field;
            continue;
        }
        out += '"';
        for (const char c : field) {
            out += c;
            if (c == '"') {
                out += '"';
            }
        }
        out += '"';
    }
    out += "\r\n";
}

std::string csv_text(const TableRows &rows) {
    std::string out;
    std::vector<std::string_view> fields;
    for (const auto &row : rows) {
        fields.assign(row.begin(), row.end());
        append_csv_row(out, fields);
    }
    return out;
}

} // namespace vantlock::api::foundry
