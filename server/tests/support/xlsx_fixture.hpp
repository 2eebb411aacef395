#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api::testing {

// The parts of a zip: name inside the zip, then the bytes.
using ZipParts = std::vector<std::pair<std::string, std::string>>;

// Writes `parts` as a zip (deflated, as spreadsheet programs write workbooks) to `file`.
void write_zip(const std::filesystem::path &file, const ZipParts &parts);

// The same zip as bytes, for an upload.
std::string zip_bytes(const ZipParts &parts);

// What a small workbook holds; each text is the XML inside its part's root element.
struct WorkbookXml {
    std::string rows{};        // the <sheetData> of the first worksheet, xl/worksheets/sheet1.xml
    std::string shared{};      // <si> items of xl/sharedStrings.xml; no part when empty
    std::string styles{};      // the styleSheet's children (numFmts, cellXfs); no part when empty
    std::string workbook_pr{}; // attributes of <workbookPr>, e.g. date1904="1"
};

// A workbook's parts as a spreadsheet program writes them: content types, the package and workbook
// relationships, the workbook naming one sheet "Data", the sheet, and the optional parts.
ZipParts workbook_parts(const WorkbookXml &xml);

} // namespace vantlock::api::testing
