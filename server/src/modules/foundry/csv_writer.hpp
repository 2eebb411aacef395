#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// A small table held in memory: the header row first, then the rows of values.
using TableRows = std::vector<std::vector<std::string>>;

// The table as RFC 4180 CSV: CR LF after every row, a field quoted (its quotes doubled) when it holds a comma,
// a quote or a line break. Fields holding a semicolon, a tab or a pipe are quoted too, so that the file store
// reads the text back with a comma as its delimiter whatever the values are. Text is written as it is: a value
// such as =HYPERLINK(...) stays a value, never a formula the writer makes up.
std::string csv_text(const TableRows &rows);

// One row written the same way, appended to `out` (for sources that write their rows as they arrive).
void append_csv_row(std::string &out, const std::vector<std::string_view> &fields);

} // namespace vantlock::api::foundry
