#pragma once

#include "common/result.hpp"
#include "modules/foundry/csv_writer.hpp"

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace vantlock::api::foundry {

// The most text a paste may hold; reading it keeps every line in memory.
inline constexpr std::size_t kPasteTextLimit = std::size_t{5} * 1024 * 1024;

// How the columns of a paste were told apart.
enum class PasteLayout {
    Delimited,    // tabs, commas, semicolons or pipes, quotes respected
    PipeTable,    // a drawn table: leading and trailing pipes, rule lines such as |---|:--:|
    Aligned,      // columns set apart by runs of two or more spaces, or by character positions blank on every line
    SingleSpaced, // one space between fields, the same number of fields on every line
    OneColumn,    // one value per line
};

struct PastedTable {
    TableRows rows; // header first; every row as wide as the widest
    PasteLayout layout = PasteLayout::Delimited;
};

// Reads a table out of text copied from a spreadsheet, a web page or an e-mail. The first non-blank line is the
// header. Tried in order: a drawn pipe table, delimited text (the dialect sniffed as for an uploaded file), then
// columns aligned with spaces, then single-spaced fields of a constant count, then one value per line. Fields
// are trimmed; columns and rows that are blank throughout are dropped. Fails, with a text for the user, when
// nothing a person would call a table is there: no text at all, or a single line with nothing separating
// columns (one word, or a sentence).
Result<PastedTable> read_pasted_table(std::string_view text);

// POST foundry/import/paste {text}: {csv, rows (values, header excluded), columns, method}. The text is read
// here on the server; `method` is "local". Throws ApiError 400 naming `text` for a body without text or text
// without a table, 413 for text over the limit.
nlohmann::json import_paste(const nlohmann::json &body);

} // namespace vantlock::api::foundry
