#pragma once

#include "common/result.hpp"
#include "modules/foundry/csv_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vantlock::api::foundry {

// How much a workbook may unpack to. A zip can inflate a thousandfold, so a small upload could otherwise
// make the server inflate and parse terabytes, or hold gigabytes of shared strings in memory.
struct XlsxLimits {
    // Every byte inflated from the zip, all parts together, counted as it is read (a zip's own size fields can
    // lie). Real workbooks inflate 5 to 20 times, so this passes a sheet far bigger than any upload allows.
    std::uint64_t unpacked_bytes = std::uint64_t{2} << 30;
    // The shared-string table is the one part kept in memory (cells point into it in any order).
    std::uint64_t shared_text_bytes = std::uint64_t{512} << 20;
};

// What reading a sheet found besides its rows.
struct XlsxSummary {
    std::size_t rows = 0; // rows handed to the sink, the header included
    // Rows with a value right of the header's last column, by sheet row number: the store keeps only the
    // header's columns. The first hundred, and how many in all.
    std::vector<RaggedRow> ragged;
    std::size_t ragged_count = 0;
};

// Reads the first worksheet of an .xlsx or .xlsm workbook (the first visible one when the workbook hides
// some) as a stream of rows of UTF-8 text, the first non-empty row being the header. Each row is handed to
// `sink` with its sheet row number; a cell's column comes from its reference, so missing cells are empty
// fields, and a row with no value at all is left out. Values are written as text: numbers as the shortest
// text that reads back the same, booleans as "TRUE"/"FALSE", errors as shown ("#N/A"), and numbers with a
// date or time format as "YYYY-MM-DD" or "YYYY-MM-DD HH:mm:ss". Formulas are never evaluated: a formula
// cell gives its last computed value, a text that looks like a formula stays text.
//
// The sheet is parsed as it inflates, so memory holds one row and the shared strings, never the sheet.
// Fails with a message for the user when the file is not a workbook, is password-protected, is damaged, or
// unpacks beyond `limits`. The sink may throw; the exception reaches the caller.
Result<XlsxSummary> read_xlsx(const std::filesystem::path &file, const CsvReader::RowSink &sink,
                              const XlsxLimits &limits = {});

} // namespace vantlock::api::foundry
