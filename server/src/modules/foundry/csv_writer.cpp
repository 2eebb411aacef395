#include "modules/foundry/csv_writer.hpp"

#include <string_view>

namespace vantlock::api::foundry {

namespace {

bool needs_quotes(std::string_view field) {
    return field.find_first_of(",\"\r\n;\t|") != std::string_view::npos;
}

} // namespace

std::string csv_text(const TableRows &rows) {
    std::string out;
    for (const auto &row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            const auto &field = row[i];
            // A lone empty field would make a blank line, which readers skip.
            const bool lone_empty = row.size() == 1 && field.empty();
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
    return out;
}

} // namespace vantlock::api::foundry
