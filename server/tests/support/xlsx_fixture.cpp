/*
 * Builds minimal .xlsx workbooks for import tests. workbook_parts turns caller XML fragments into
 * the package parts of a one-sheet workbook named "Data", with optional styles and shared strings.
 * write_zip stores those parts deflated with minizip. zip_bytes writes them through a temporary
 * file and returns the archive bytes.
 */
#include "support/xlsx_fixture.hpp"

#include "support/test_paths.hpp"

#include <fstream>
#include <iterator>
#include <minizip/zip.h>
#include <stdexcept>

namespace vantlock::api::testing {

void write_zip(const std::filesystem::path &file, const ZipParts &parts) {
    // APPEND_STATUS_CREATE starts a new archive, replacing any existing file.
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        throw std::runtime_error("cannot create " + file.string());
    }
    for (const auto &[name, bytes] : parts) {
        // A zero-filled zip_fileinfo gives every entry zeroed date and attribute fields.
        const zip_fileinfo info{};
        // Opening, writing or closing an entry can fail at any step; the archive is then closed
        // and an exception names the part. Each part's size is cast to unsigned for the write
        // call.
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            throw std::runtime_error("cannot write " + name + " into " + file.string());
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK) {
        throw std::runtime_error("cannot finish " + file.string());
    }
}

// The TempDir is destroyed on return, after the bytes are read, so the file never outlives the
// call.
std::string zip_bytes(const ZipParts &parts) {
    const TempDir dir("vantlock-zip");
    const auto file = dir.path() / "book.xlsx";
    write_zip(file, parts);
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ZipParts workbook_parts(const WorkbookXml &xml) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string package_rel = "http://schemas.openxmlformats.org/package/2006/relationships";
    // rId1 always points to the sheet. rId2 and rId3 are added only when styles or shared strings
    // are given, matching the parts appended below, so no relationship points at a missing part.
    std::string workbook_rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                "<Relationships xmlns=\"" +
                                package_rel +
                                "\">"
                                "<Relationship Id=\"rId1\" Type=\"" +
                                rel +
                                "/worksheet\" "
                                "Target=\"worksheets/sheet1.xml\"/>";
    if (!xml.styles.empty()) {
        workbook_rels += "<Relationship Id=\"rId2\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>";
    }
    if (!xml.shared.empty()) {
        workbook_rels += "<Relationship Id=\"rId3\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    }
    workbook_rels += "</Relationships>";
    // [Content_Types].xml declares types only by extension (rels and xml), so every part gets a
    // default type and needs no override entry.
    ZipParts parts = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {"_rels/.rels", "<Relationships xmlns=\"" + package_rel + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><workbookPr " + xml.workbook_pr +
                                "/><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", workbook_rels},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main + "\"><sheetData>" + xml.rows + "</sheetData></worksheet>"},
    };
    // The same emptiness tests as in the relationships decide whether these parts exist.
    if (!xml.styles.empty()) {
        parts.emplace_back("xl/styles.xml", "<styleSheet xmlns=\"" + main + "\">" + xml.styles + "</styleSheet>");
    }
    if (!xml.shared.empty()) {
        parts.emplace_back("xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + xml.shared + "</sst>");
    }
    return parts;
}

} // namespace vantlock::api::testing
