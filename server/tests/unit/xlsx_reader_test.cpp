// Reading uploaded workbooks: real .xlsx files written with a zip writer from a few XML strings, read back
// as rows of text the way the file store stages them.
#include "modules/foundry/xlsx_reader.hpp"
#include "support/test_paths.hpp"
#include "support/xlsx_fixture.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vantlock::api::foundry {
// Apart from the other reader tests' helpers, which share a unity batch with these.
namespace xlsx_test {
namespace {

namespace fixture = vantlock::api::testing;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

struct Read {
    Rows rows;
    std::vector<std::size_t> lines;
    XlsxSummary summary;
    std::string error;
};

Read read_file(const std::filesystem::path &file, const XlsxLimits &limits = {}) {
    Read read;
    const auto result = read_xlsx(
        file,
        [&](std::vector<std::string> &fields, std::size_t line) {
            read.rows.push_back(fields);
            read.lines.push_back(line);
            return true;
        },
        limits);
    if (result) {
        read.summary = *result;
    } else {
        read.error = result.error();
    }
    return read;
}

Read read_parts(const fixture::ZipParts &parts, const XlsxLimits &limits = {}) {
    const fixture::TempDir dir("vantlock-xlsx");
    const auto file = dir.path() / "book.xlsx";
    fixture::write_zip(file, parts);
    return read_file(file, limits);
}

Read read_bytes(const std::string &bytes) {
    const fixture::TempDir dir("vantlock-xlsx");
    const auto file = dir.path() / "book.xlsx";
    std::ofstream(file, std::ios::binary) << bytes;
    return read_file(file);
}

std::string utf16le(std::string_view ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The start of an OLE compound file and, further on, the UTF-16 names of its streams.
std::string ole_file(const std::vector<std::string_view> &streams) {
    std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes.resize(512, '\0');
    for (const auto stream : streams) {
        bytes += utf16le(stream);
        bytes.resize((bytes.size() / 128 + 1) * 128, '\0');
    }
    return bytes;
}

TEST(XlsxReaderTest, EveryKindOfCellIsWrittenAsText) {
    const std::string shared =
        R"(<si><t>Name</t></si>)"                                                               // 0
        R"(<si><r><rPr><b/></rPr><t>Rich</t></r><r><t xml:space="preserve"> text</t></r></si>)" // 1
        R"(<si><t>  padded  </t></si>)"                                                         // 2
        R"(<si><t xml:space="preserve">  kept  </t></si>)"                                      // 3
        R"(<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh></si>)"                     // 4
        "<si><t>line_x000D_\nbreak, _x005F_x0041_ and _xD83D__xDE00_</t></si>"                  // 5
        R"(<si><t>=HYPERLINK("http://example.com/x","x")</t></si>)"                             // 6
        R"(<si><t>a &amp; b &lt;c&gt;</t></si>)";                                               // 7
    // cellStyleXfs come first and must not shift the cellXfs a cell's s="n" counts in.
    const std::string styles = R"(<numFmts count="10">)"
                               R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>)"
                               R"(<numFmt numFmtId="165" formatCode="yyyy-mm-dd hh:mm"/>)"
                               R"(<numFmt numFmtId="166" formatCode="0.00 &quot;days&quot;"/>)"
                               R"(<numFmt numFmtId="167" formatCode="[Red]#,##0.00;[Blue]-#,##0.00"/>)"
                               R"(<numFmt numFmtId="168" formatCode="[h]:mm:ss"/>)"
                               R"(<numFmt numFmtId="169" formatCode="[$-409]mmmm d, yyyy;@"/>)"
                               R"(<numFmt numFmtId="170" formatCode="0.0E+00"/>)"
                               R"(<numFmt numFmtId="171" formatCode="h:mm AM/PM"/>)"
                               R"(<numFmt numFmtId="172" formatCode="General"/>)"
                               R"(<numFmt numFmtId="173" formatCode="#,##0\ \d"/>)"
                               R"(</numFmts><cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>)"
                               R"(<cellXfs count="15"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="22"/>)"
                               R"(<xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="167"/>)"
                               R"(<xf numFmtId="168"/><xf numFmtId="169"/><xf numFmtId="170"/><xf numFmtId="171"/>)"
                               R"(<xf numFmtId="172"/><xf numFmtId="173"/><xf numFmtId="9"/><xf numFmtId="47"/>)"
                               R"(</cellXfs>)";
    struct Case {
        std::string name;
        std::string cell; // a <c> without its reference
        std::string text;
    };
    const std::vector<Case> cases = {
        {"shared string", R"(<c t="s"><v>0</v></c>)", "Name"},
        {"rich-text runs joined", R"(<c t="s"><v>1</v></c>)", "Rich text"},
        {"spaces around unpreserved text are layout", R"(<c t="s"><v>2</v></c>)", "padded"},
        {"preserved spaces are kept", R"(<c t="s"><v>3</v></c>)", "  kept  "},
        {"a phonetic guide is not text", R"(<c t="s"><v>4</v></c>)", "東京"},
        {"escaped characters", R"(<c t="s"><v>5</v></c>)", "line\r\nbreak, _x0041_ and \xF0\x9F\x98\x80"},
        {"a formula-looking text stays text", R"(<c t="s"><v>6</v></c>)", R"(=HYPERLINK("http://example.com/x","x"))"},
        {"entities", R"(<c t="s"><v>7</v></c>)", "a & b <c>"},
        {"inline string with runs",
         R"(<c t="inlineStr"><is><r><t>in</t></r><r><t xml:space="preserve">line </t></r></is></c>)", "inline "},
        {"formula text result", R"(<c t="str"><f>UPPER(A1)</f><v>NAME</v></c>)", "NAME"},
        {"formula number result", R"(<c><f>1+1</f><v>2</v></c>)", "2"},
        {"integer", R"(<c><v>42</v></c>)", "42"},
        {"integer written with a fraction", R"(<c><v>3.0</v></c>)", "3"},
        {"negative", R"(<c><v>-1.5</v></c>)", "-1.5"},
        {"shortest round trip", R"(<c><v>0.30000000000000004</v></c>)", "0.30000000000000004"},
        {"long-winded writer", R"(<c><v>1.0000000000000001E-2</v></c>)", "0.01"},
        {"exponent made plain", R"(<c><v>1E-3</v></c>)", "0.001"},
        {"fifteen-digit identifier", R"(<c><v>123456789012345</v></c>)", "123456789012345"},
        {"huge", R"(<c><v>1E+21</v></c>)", "1e+21"},
        {"tiny", R"(<c><v>0.0000001</v></c>)", "1e-07"},
        {"negative zero", R"(<c><v>-0</v></c>)", "0"},
        {"not a number after all", R"(<c><v>n/a</v></c>)", "n/a"},
        {"true", R"(<c t="b"><v>1</v></c>)", "TRUE"},
        {"false", R"(<c t="b"><v>0</v></c>)", "FALSE"},
        {"error", R"(<c t="e"><f>VLOOKUP(1,A:A,2,0)</f><v>#N/A</v></c>)", "#N/A"},
        {"ISO date-time cell", R"(<c t="d"><v>2024-03-05T14:30:00Z</v></c>)", "2024-03-05 14:30:00"},
        {"ISO date cell", R"(<c t="d"><v>2024-03-05</v></c>)", "2024-03-05"},
        {"built-in date", R"(<c s="1"><v>43831</v></c>)", "2020-01-01"},
        {"day 1", R"(<c s="1"><v>1</v></c>)", "1900-01-01"},
        {"the day before the missing leap day", R"(<c s="1"><v>59</v></c>)", "1900-02-28"},
        {"the leap day 1900 never had", R"(<c s="1"><v>60</v></c>)", "1900-02-29"},
        {"the day after it", R"(<c s="1"><v>61</v></c>)", "1900-03-01"},
        {"a date format shows no time", R"(<c s="1"><v>45351.75</v></c>)", "2024-02-29"},
        {"built-in date and time", R"(<c s="2"><v>43831.5</v></c>)", "2020-01-01 12:00:00"},
        {"time rounded to the second, into the next day", R"(<c s="2"><v>43831.999999999</v></c>)",
         "2020-01-02 00:00:00"},
        {"custom date", R"(<c s="3"><v>45000</v></c>)", "2023-03-15"},
        {"custom date and time", R"(<c s="4"><v>45000.25</v></c>)", "2023-03-15 06:00:00"},
        {"date letters in quotes", R"(<c s="5"><v>3.5</v></c>)", "3.5"},
        {"date letters in brackets", R"(<c s="6"><v>12.5</v></c>)", "12.5"},
        {"elapsed hours", R"(<c s="7"><v>1.5</v></c>)", "1900-01-01 12:00:00"},
        {"locale prefix and a text section", R"(<c s="8"><v>45000</v></c>)", "2023-03-15"},
        {"scientific", R"(<c s="9"><v>12345</v></c>)", "12345"},
        {"time of day", R"(<c s="10"><v>0.75</v></c>)", "1899-12-31 18:00:00"},
        {"General", R"(<c s="11"><v>5</v></c>)", "5"},
        {"an escaped d", R"(<c s="12"><v>7</v></c>)", "7"},
        {"percent", R"(<c s="13"><v>0.25</v></c>)", "0.25"},
        {"built-in minutes and seconds", R"(<c s="14"><v>0.5</v></c>)", "1899-12-31 12:00:00"},
        {"before the first date", R"(<c s="1"><v>-1</v></c>)", "-1"},
        {"after the last date", R"(<c s="1"><v>3000000</v></c>)", "3000000"},
        {"a date style on text", R"(<c t="s" s="1"><v>0</v></c>)", "Name"},
        {"a style that is not there", R"(<c s="99"><v>43831</v></c>)", "43831"},
    };
    std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Value</t></is></c></row>)";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto number = std::to_string(i + 2);
        auto cell = cases[i].cell;
        cell.insert(2, " r=\"A" + number + "\"");
        rows += "<row r=\"" + number + "\">" + cell + "</row>";
    }
    const auto read = read_parts(fixture::workbook_parts({.rows = rows, .shared = shared, .styles = styles}));
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.rows.size(), cases.size() + 1);
    EXPECT_EQ(read.rows[0], std::vector<std::string>{"Value"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(read.rows[i + 1], std::vector<std::string>{cases[i].text}) << cases[i].name;
    }
}

TEST(XlsxReaderTest, DatesFollowTheWorkbooksDateSystem) {
    struct Case {
        std::string workbook_pr;
        std::string serial;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"(date1904="1")", "0", "1904-01-01"},
        {R"(date1904="1")", "43831", "2024-01-02"},
        {R"(date1904="true")", "43831.25", "2024-01-02 06:00:00"},
        {R"(date1904="0")", "43831", "2020-01-01"},
        {"", "43831", "2020-01-01"},
    };
    const std::string styles = R"(<numFmts><numFmt numFmtId="164" formatCode="d/m/yy"/>)"
                               R"(<numFmt numFmtId="165" formatCode="d/m/yy h:mm"/></numFmts>)"
                               R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>)";
    for (const auto &c : cases) {
        const auto style = c.serial.find('.') == std::string::npos ? "1" : "2";
        const auto rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>When</t></is></c></row>)"
                          R"(<row r="2"><c r="A2" s=")" +
                          std::string(style) + R"("><v>)" + c.serial + "</v></c></row>";
        const auto read =
            read_parts(fixture::workbook_parts({.rows = rows, .styles = styles, .workbook_pr = c.workbook_pr}));
        ASSERT_EQ(read.error, "") << c.workbook_pr;
        ASSERT_EQ(read.rows.size(), 2U) << c.workbook_pr;
        EXPECT_EQ(read.rows[1][0], c.text) << c.workbook_pr << " " << c.serial;
    }
}

TEST(XlsxReaderTest, CellsLandInTheirColumnsAndEmptyRowsAreLeftOut) {
    const std::string rows =
        // The header starts in row 2, column B; D2 is missing.
        R"(<row r="2"><c r="B2" t="inlineStr"><is><t>id</t></is></c><c r="C2" t="inlineStr"><is><t>name</t></is></c>)"
        R"(<c r="E2" t="inlineStr"><is><t>note</t></is></c></row>)"
        // Formatted but empty cells, and an empty string: not a row.
        R"(<row r="3"><c r="A3" s="1"/><c r="B3" t="inlineStr"><is><t></t></is></c><c r="C3"><v></v></c></row>)"
        R"(<row r="4"><c r="B4"><v>1</v></c><c r="E4" t="inlineStr"><is><t>x</t></is></c></row>)"
        R"(<row r="7"><c r="C7" t="inlineStr"><is><t>only C</t></is></c></row>)"
        // Cells without references follow one another; a row without a number follows the last.
        R"(<row r="8"><c><v>10</v></c><c><v>11</v></c><c><v>12</v></c></row>)"
        R"(<row><c r="B9"><v>3</v></c><c r="G9"><v>past the header</v></c></row>)"
        R"(<row r="10"><c r="D10"><v>4</v></c><c r="B10"><v>5</v></c></row>)";
    const auto read = read_parts(fixture::workbook_parts({.rows = rows}));
    ASSERT_EQ(read.error, "");
    const Rows expected = {
        {"", "id", "name", "", "note"},
        {"", "1", "", "", "x"},
        {"", "", "only C"},
        {"10", "11", "12"},
        {"", "3", "", "", "", "", "past the header"},
        {"", "5", "", "4"},
    };
    EXPECT_EQ(read.rows, expected);
    EXPECT_EQ(read.lines, (std::vector<std::size_t>{2, 4, 7, 8, 9, 10}));
    EXPECT_EQ(read.summary.rows, 6U);
    ASSERT_EQ(read.summary.ragged_count, 1U);
    EXPECT_EQ(read.summary.ragged[0].line, 9U);
    EXPECT_EQ(read.summary.ragged[0].fields, 7U);
}

TEST(XlsxReaderTest, TheFirstVisibleWorksheetIsReadWhateverItsPartIsCalled) {
    const auto rel = std::string(kRel);
    const auto relationship = [&](std::string_view id, std::string_view type, std::string_view target) {
        return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + rel + "/" + std::string(type) + "\" Target=\"" +
               std::string(target) + "\"/>";
    };
    const auto sheet = [&](std::string_view prefix, std::string_view header) {
        return "<" + std::string(prefix) + "worksheet xmlns" + (prefix.empty() ? "" : ":x") + "=\"" +
               std::string(kMain) + "\"><" + std::string(prefix) + "sheetData><" + std::string(prefix) +
               "row r=\"1\"><" + std::string(prefix) + "c r=\"A1\" t=\"s\"><" + std::string(prefix) + "v>0</" +
               std::string(prefix) + "v></" + std::string(prefix) + "c><" + std::string(prefix) +
               "c r=\"B1\" t=\"inlineStr\"><" + std::string(prefix) + "is><" + std::string(prefix) + "t>" +
               std::string(header) + "</" + std::string(prefix) + "t></" + std::string(prefix) + "is></" +
               std::string(prefix) + "c></" + std::string(prefix) + "row></" + std::string(prefix) + "sheetData></" +
               std::string(prefix) + "worksheet>";
    };
    const auto workbook = [&](std::string_view sheets) {
        return "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:rel=\"" + rel + "\"><sheets>" +
               std::string(sheets) + "</sheets></workbook>";
    };
    const auto relationships = [&](const std::string &items) {
        return "<Relationships xmlns=\"" + std::string(kPackageRel) + "\">" + items + "</Relationships>";
    };
    const auto shared = "<sst xmlns=\"" + std::string(kMain) + "\"><si><t>shared</t></si></sst>";

    struct Case {
        std::string name;
        fixture::ZipParts parts;
        std::vector<std::string> header;
    };
    const std::vector<Case> cases = {
        {"hidden and chart sheets first, the sheet named by an absolute, escaped target",
         {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
          {"xl/workbook.xml",
           workbook(
               R"(<sheet name="Lookup" sheetId="1" state="hidden" rel:id="rId1"/>)"
               R"(<sheet name="Chart" sheetId="2" rel:id="rId2"/>)"
               R"(<sheet name="Sales" sheetId="3" rel:id="rId5"/><sheet name="Other" sheetId="4" rel:id="rId4"/>)")},
          {"xl/_rels/workbook.xml.rels",
           relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                         relationship("rId2", "chartsheet", "chartsheets/sheet1.xml") +
                         relationship("rId4", "worksheet", "worksheets/sheet2.xml") +
                         relationship("rId5", "worksheet", "/xl/worksheets/Sales%20data.xml") +
                         relationship("rId9", "sharedStrings", "sharedStrings.xml"))},
          {"xl/worksheets/sheet1.xml", sheet("", "hidden")},
          {"xl/worksheets/sheet2.xml", sheet("", "second")},
          {"xl/worksheets/Sales data.xml", sheet("", "sales")},
          {"xl/sharedStrings.xml", shared}},
         {"shared", "sales"}},
        {"the workbook elsewhere, prefixed elements, part names in another case",
         {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "/book/main.xml"))},
          {"book/main.xml", workbook(R"(<sheet name="Only" sheetId="1" rel:id="rId7"/>)")},
          {"book/_rels/main.xml.rels", relationships(relationship("rId7", "worksheet", "./tabs/../tabs/First.XML") +
                                                     relationship("rId8", "sharedStrings", "strings.xml"))},
          {"book/tabs/first.xml", sheet("x:", "prefixed")},
          {"book/strings.xml", shared}},
         {"shared", "prefixed"}},
        {"every sheet hidden: the first one",
         {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
          {"xl/workbook.xml", workbook(R"(<sheet name="A" sheetId="1" state="veryHidden" rel:id="rId1"/>)"
                                       R"(<sheet name="B" sheetId="2" state="hidden" rel:id="rId2"/>)")},
          {"xl/_rels/workbook.xml.rels", relationships(relationship("rId1", "worksheet", "worksheets/a.xml") +
                                                       relationship("rId2", "worksheet", "worksheets/b.xml") +
                                                       relationship("rId3", "sharedStrings", "sharedStrings.xml"))},
          {"xl/worksheets/a.xml", sheet("", "very hidden")},
          {"xl/worksheets/b.xml", sheet("", "hidden")},
          {"xl/sharedStrings.xml", shared}},
         {"shared", "very hidden"}},
    };
    for (const auto &c : cases) {
        const auto read = read_parts(c.parts);
        ASSERT_EQ(read.error, "") << c.name;
        ASSERT_EQ(read.rows.size(), 1U) << c.name;
        EXPECT_EQ(read.rows[0], c.header) << c.name;
    }
}

TEST(XlsxReaderTest, WhatIsNotAReadableWorkbookIsRefusedWithTheReason) {
    const auto valid =
        fixture::zip_bytes(fixture::workbook_parts({.rows = R"(<row r="1"><c r="A1"><v>1</v></c></row>)"}));
    const auto with_sheet = [](const std::string &sheet_xml, const std::string &shared = {}) {
        auto parts = fixture::workbook_parts({.rows = "", .shared = shared});
        for (auto &[name, bytes] : parts) {
            if (name == "xl/worksheets/sheet1.xml") {
                bytes = sheet_xml;
            }
        }
        return fixture::zip_bytes(parts);
    };
    const auto in_sheet = [&](const std::string &rows, const std::string &shared = {}) {
        return with_sheet(
            "<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData>" + rows + "</sheetData></worksheet>", shared);
    };
    auto chart_only = fixture::workbook_parts({});
    for (auto &[name, bytes] : chart_only) {
        if (name == "xl/_rels/workbook.xml.rels") {
            bytes = "<Relationships xmlns=\"" + std::string(kPackageRel) + "\"><Relationship Id=\"rId1\" Type=\"" +
                    std::string(kRel) + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>";
        }
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::string message; // how the message starts
    };
    const std::vector<Case> cases = {
        {"text", "id,name\n1,Ana\n", "This file is not an Excel workbook; save the sheet as .xlsx or CSV"},
        {"password-protected", ole_file({"EncryptionInfo", "EncryptedPackage"}),
         "This workbook is password-protected; "},
        {"an old .xls renamed", ole_file({"Workbook", "SummaryInformation"}),
         "Old-style .xls workbooks cannot be read"},
        {"a zip of something else", fixture::zip_bytes({{"readme.txt", "hello"}}), "This file holds no Excel workbook"},
        {"a word-processor document",
         fixture::zip_bytes({{"_rels/.rels", "<Relationships xmlns=\"" + std::string(kPackageRel) +
                                                 "\"><Relationship Id=\"rId1\" Type=\"" + std::string(kRel) +
                                                 "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
                             {"word/document.xml", "<document><body/></document>"}}),
         "This file holds no Excel workbook"},
        {"a cut-off zip", valid.substr(0, valid.size() / 2), "The workbook is damaged: its zip directory"},
        {"only chart sheets", fixture::zip_bytes(chart_only), "The workbook has no worksheet to read."},
        {"broken XML", in_sheet(R"(<row r="1"><c r="A1"><v>1</v></row>)"),
         "The workbook is damaged: xl/worksheets/sheet1.xml is not well-formed XML (line 1"},
        {"a cut-off sheet", with_sheet("<worksheet xmlns=\"" + std::string(kMain) + "\"><sheetData><row r=\"1\">"),
         "The workbook is damaged: xl/worksheets/sheet1.xml is not well-formed XML"},
        {"a shared string that is not there",
         in_sheet(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)", "<si><t>only one</t></si>"),
         "The workbook is damaged: row 1 refers to shared string 7, which is missing."},
        {"a column past XFD", in_sheet(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"),
         "The workbook is damaged: row 1 has a cell \"XFE1\""},
        {"row zero", in_sheet(R"(<row r="0"><c><v>1</v></c></row>)"), "The workbook is damaged: a row has the number"},
        {"entities",
         with_sheet(R"(<!DOCTYPE lol [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]>)"
                    "<worksheet xmlns=\"" +
                    std::string(kMain) +
                    "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
                    "</sheetData></worksheet>"),
         "The workbook is damaged: a part declares a document type."},
    };
    for (const auto &c : cases) {
        const auto read = read_bytes(c.bytes);
        EXPECT_TRUE(read.error.starts_with(c.message)) << c.name << ": " << read.error;
        EXPECT_TRUE(read.rows.empty()) << c.name;
    }
}

TEST(XlsxReaderTest, WhatAWorkbookUnpacksToIsCapped) {
    // A thousand rows inflate far past their packed size, as a zip bomb does.
    std::string rows;
    std::string shared;
    for (int i = 1; i <= 1000; ++i) {
        const auto n = std::to_string(i);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(i - 1) + "</v></c><c r=\"B" +
                n + "\"><v>" + n + "</v></c></row>";
        shared += "<si><t>row " + n + "</t></si>";
    }
    const auto parts = fixture::workbook_parts({.rows = rows, .shared = shared});
    const auto whole = read_parts(parts);
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(whole.rows.size(), 1000U);
    EXPECT_EQ(whole.rows[999], (std::vector<std::string>{"row 1000", "1000"}));

    const auto unpacked = read_parts(parts, {.unpacked_bytes = 32 * 1024});
    EXPECT_EQ(unpacked.error, "The workbook unpacks to more than 32768 bytes, more than this server reads; save the "
                              "sheet as CSV and upload that.");
    const auto held = read_parts(parts, {.shared_text_bytes = 1024});
    EXPECT_TRUE(held.error.starts_with("The workbook's shared text is larger than 1024 bytes")) << held.error;
    EXPECT_TRUE(unpacked.rows.empty() && held.rows.empty());
}

TEST(XlsxReaderTest, TheSinkDecidesWhenToStopAndItsErrorsReachTheCaller) {
    std::string rows;
    for (int i = 1; i <= 5; ++i) {
        rows += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i) + "</v></c></row>";
    }
    const fixture::TempDir dir("vantlock-xlsx");
    const auto file = dir.path() / "book.xlsx";
    fixture::write_zip(file, fixture::workbook_parts({.rows = rows}));

    std::vector<std::size_t> seen;
    const auto stopped = read_xlsx(file, [&](std::vector<std::string> &, std::size_t line) {
        seen.push_back(line);
        return line < 2;
    });
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));

    const auto throwing = [](std::vector<std::string> &, std::size_t line) -> bool {
        if (line == 3) {
            throw std::runtime_error("the database went away");
        }
        return true;
    };
    EXPECT_THROW(read_xlsx(file, throwing), std::runtime_error);
}

} // namespace
} // namespace xlsx_test
} // namespace vantlock::api::foundry
