// The file store: an upload staged with COPY and its columns detected over every row; files that cannot be
// read are refused with the reason, and nothing of them is kept.
#include "support/test_workspace.hpp"
#include "support/xlsx_fixture.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

// This is 2 MiB. The engine below is started with it as UPLOAD_LIMIT_BYTES, and the oversize case
// sends a body just past it.
constexpr long long kUploadLimit = 2 * 1024 * 1024;

class FileStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A small upload limit stands in for a file of hundreds of megabytes.
        engine = new EngineProcess({.name = "t_files", .settings = {{"UPLOAD_LIMIT_BYTES", kUploadLimit}}});
        engine->start_ready();
        ws = new TestWorkspace(*engine, "File Works");
        token = new std::string(ws->sign_in_admin().access);
    }
    static void TearDownTestSuite() {
        delete token;
        delete ws;
        delete engine;
    }

    // Sends content as a multipart file under the form field `field`. Any name other than file
    // exercises the missing-file refusal.
    static HttpReply upload(const std::string &file_name, const std::string &content, const std::string &field = "file",
                            const std::string &as = *token) {
        return ws->upload("foundry/filestore/", as, file_name, content, field);
    }

    // Runs one query outside a transaction and reads the first column of its single row. exec1
    // throws when the query returns anything other than exactly one row.
    static long long count(const std::string &sql) {
        auto connection = ws->connect();
        pqxx::nontransaction query(*connection);
        return query.exec1(sql)[0].as<long long>();
    }

    static EngineProcess *engine;
    static TestWorkspace *ws;
    static std::string *token;
};

EngineProcess *FileStoreTest::engine = nullptr;
TestWorkspace *FileStoreTest::ws = nullptr;
std::string *FileStoreTest::token = nullptr;

// One semicolon-separated file drives header naming, per-column type detection, the unique
// columns, ragged-row reporting and staging.
TEST_F(FileStoreTest, AnUploadIsStagedAndItsColumnsDetectedOverEveryRow) {
    // Semicolons, a duplicate and an empty header, a ragged row, and dates whose order only row 4 settles.
    const std::string csv = "id;Name;Signed;Share;Score;Name;;Seen\n"
                            "1;Ana;03/04/2024;12 %;7;a;x;2024-01-05 10:00:00\n"
                            "2;Bo;05/06/2024;7.5%;8.25;b;y;2024-02-06 11:30:00\n"
                            "3;Cy;25/12/2024;-3%;9;c;z;2024-03-07 12:45:59\n"
                            "4;Ana;;100%;10;d;;2024-04-08 13:00:00\n"
                            "5;Dee;01/01/2025;0%;x;e\n";
    const auto reply = upload("accounts export.csv", csv);
    ASSERT_EQ(reply.status, 201) << reply.body;
    const auto file = reply.json();
    EXPECT_EQ(file["file_name"], "accounts export.csv");
    // The repeated Name becomes "Name (2)", and the empty seventh header is named by its 1-based
    // position, "Column 7".
    EXPECT_EQ(file["headers"],
              nlohmann::json::array({"id", "Name", "Signed", "Share", "Score", "Name (2)", "Column 7", "Seen"}));
    // Score is text because the last row holds x. Share stays percent across "12 %", "7.5%" and
    // "-3%". Signed is a date despite a blank.
    EXPECT_EQ(file["columns"], (nlohmann::json{{"id", "integer"},
                                               {"Name", "text"},
                                               {"Signed", "date"},
                                               {"Share", "percent"},
                                               {"Score", "text"},
                                               {"Name (2)", "text"},
                                               {"Column 7", "text"},
                                               {"Seen", "datetime"}}));
    // Share is listed with percent beside the real date patterns. Signed is day first because one
    // of its values has a first part over 12.
    EXPECT_EQ(file["date_formats"],
              (nlohmann::json{{"Signed", "DD/MM/YYYY"}, {"Share", "percent"}, {"Seen", "YYYY-MM-DD HH:mm:ss"}}));
    // Unique: a value in every row, none twice (Name repeats, Signed and Column 7 have blanks).
    EXPECT_EQ(file["unique_columns"], nlohmann::json::array({"id", "Share", "Score", "Name (2)"}));
    EXPECT_EQ(file["row_count"], 5);
    EXPECT_EQ(file["data"][0],
              nlohmann::json::array({"1", "Ana", "03/04/2024", "12 %", "7", "a", "x", "2024-01-05 10:00:00"}));
    EXPECT_EQ(file["ragged_count"], 1);
    EXPECT_EQ(file["ragged_rows"][0]["line"], 6);
    EXPECT_EQ(file["notes"].size(), 2U);

    const auto id = file["id"].get<std::string>();
    const auto again = ws->call("GET", "foundry/filestore/" + id, *token);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["columns"], file["columns"]);
    // The staging table is named file_ followed by the file id with its hyphens removed, and this
    // loop builds that suffix.
    std::string hex;
    for (const char c : id) {
        hex += c == '-' ? std::string() : std::string(1, c);
    }
    // All five rows are staged, including the ragged one.
    EXPECT_EQ(count("SELECT count(*) FROM staging.\"file_" + hex + "\""), 5);
    EXPECT_TRUE(std::filesystem::exists(engine->data_dir() / "files" / ws->id() / id / "original"));
    // A lookup by an id that is not a UUID answers 404, not 400.
    EXPECT_EQ(ws->call("GET", "foundry/filestore/00000000-0000-0000-0000-000000000000", *token).status, 404);
    EXPECT_EQ(ws->call("GET", "foundry/filestore/not-an-id", *token).status, 404);
}

// Each case uploads a one-column file headed When. An empty format means the column was not judged
// a date.
TEST_F(FileStoreTest, DayAndMonthAreSettledByTheRowsAndAMixedColumnIsText) {
    struct Case {
        std::string name;
        std::string values;
        std::string type;
        std::string format;
    };
    // A value with a second part over 12 forces month first, and when no part goes over 12, month
    // first is what is reported. When one row forces each order, no single format fits every row
    // and the column falls back to text, as it does when one word or an impossible month breaks an
    // otherwise regular column.
    const std::vector<Case> cases = {
        {"a second part over 12", "01/13/2024\n02/01/2024\n", "date", "MM/DD/YYYY"},
        {"nothing settles it", "01/02/2024\n03/04/2024\n", "date", "MM/DD/YYYY"},
        {"rows settle it both ways", "13/01/2024\n01/13/2024\n", "text", ""},
        {"dashes, day first", "31-01-2024\n01-02-2024\n", "date", "DD-MM-YYYY"},
        {"month names", "5 Mar 2024\n17 November 2023\n", "date", "DD MMM YYYY"},
        {"year first with slashes", "2024/1/5\n2023/12/31\n", "date", "YYYY/MM/DD"},
        {"ISO dates and a stray word", "2024-01-05\nsoon\n", "text", ""},
        {"month-first with a time", "12/31/2024 23:59\n1/2/2025 7:05\n", "datetime", "MM/DD/YYYY HH:mm"},
        {"an impossible month", "2024-13-01\n", "text", ""},
        {"numbers with exponents", "1.5e3\n-2\n.5\n", "number", ""},
    };
    for (const auto &c : cases) {
        const auto reply = upload("dates.csv", "When\n" + c.values);
        ASSERT_EQ(reply.status, 201) << c.name << ": " << reply.body;
        const auto file = reply.json();
        EXPECT_EQ(file["columns"]["When"], c.type) << c.name;
        // value("When", "") reads a missing format as empty, which matches the cases that are not
        // dates.
        EXPECT_EQ(file["date_formats"].value("When", ""), c.format) << c.name;
    }
}

// Only the first sheet is read, and cell values are converted by their styles before staging.
TEST_F(FileStoreTest, AWorkbooksFirstSheetIsStagedWithItsDatesAsDates) {
    // Numbers, shared and inline text, date and date-time styles, a boolean, an empty row, a missing cell and
    // a value right of the header.
    WorkbookXml xml;
    // Shared strings are kept in index order: 0 is Name, 1 is Ana and 2 is Bo. A cell with t="s"
    // holds an index into this list.
    xml.shared = "<si><t>Name</t></si><si><t>Ana</t></si><si><t>Bo</t></si>";
    // A cell's s attribute picks an entry of cellXfs. Index 1 uses custom format 164, a
    // day/month/year pattern, and index 2 uses built-in date-time format 22.
    xml.styles = R"(<numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts>)"
                 R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="22"/></cellXfs>)";
    // Row 3 holds only an empty styled cell, so it yields no record. Row 4 has no E cell, which
    // leaves Active blank, and its F cell lies right of the five headers, which makes it ragged
    // with 6 fields.
    xml.rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c><c r="B1" t="s"><v>0</v></c>)"
               R"(<c r="C1" t="inlineStr"><is><t>Signed</t></is></c><c r="D1" t="inlineStr"><is><t>Seen</t></is></c>)"
               R"(<c r="E1" t="inlineStr"><is><t>Active</t></is></c></row>)"
               R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>1</v></c><c r="C2" s="1"><v>45351</v></c>)"
               R"(<c r="D2" s="2"><v>45351.5</v></c><c r="E2" t="b"><v>1</v></c></row>)"
               R"(<row r="3"><c r="A3" s="1"/></row>)"
               R"(<row r="4"><c r="A4"><v>2</v></c><c r="B4" t="s"><v>2</v></c><c r="C4" s="1"><v>45000</v></c>)"
               R"(<c r="D4" s="2"><v>45000.25</v></c><c r="F4"><v>9</v></c></row>)";
    // The upper-case .XLSM name is still read as a workbook.
    const auto reply = upload("Accounts.XLSM", zip_bytes(workbook_parts(xml)));
    ASSERT_EQ(reply.status, 201) << reply.body;
    const auto file = reply.json();
    EXPECT_EQ(file["headers"], nlohmann::json::array({"id", "Name", "Signed", "Seen", "Active"}));
    EXPECT_EQ(file["columns"],
              (nlohmann::json{
                  {"id", "integer"}, {"Name", "text"}, {"Signed", "date"}, {"Seen", "datetime"}, {"Active", "text"}}));
    // Date cells are reported in ISO form whatever their own style, so even the day-first custom
    // style gives YYYY-MM-DD.
    EXPECT_EQ(file["date_formats"], (nlohmann::json{{"Signed", "YYYY-MM-DD"}, {"Seen", "YYYY-MM-DD HH:mm:ss"}}));
    EXPECT_EQ(file["row_count"], 2);
    // Serial day numbers become ISO dates, and the fraction becomes the time: .5 is 12:00:00 and
    // .25 is 06:00:00. The boolean 1 reads TRUE, and the missing E4 reads as an empty string.
    EXPECT_EQ(file["data"],
              nlohmann::json::array({nlohmann::json::array({"1", "Ana", "2024-02-29", "2024-02-29 12:00:00", "TRUE"}),
                                     nlohmann::json::array({"2", "Bo", "2023-03-15", "2023-03-15 06:00:00", ""})}));
    EXPECT_EQ(file["ragged_count"], 1);
    EXPECT_EQ(file["ragged_rows"][0], (nlohmann::json{{"line", 4}, {"fields", 6}}));
    // The staged rows keep their sheet row numbers, so a failed row can be pointed at in the sheet.
    std::string hex;
    for (const char c : file["id"].get<std::string>()) {
        hex += c == '-' ? std::string() : std::string(1, c);
    }
    // The staged _line values are the sheet rows 2 and 4, which sum to 6. The empty row 3 is
    // skipped without renumbering the rows after it.
    EXPECT_EQ(count("SELECT sum(_line) FROM staging.\"file_" + hex + "\""), 6);
}

TEST_F(FileStoreTest, WhatCannotBeReadIsRefusedAndNothingOfItKept) {
    // These counts are taken first so the end can show that no refused upload left a file row or a
    // staging table behind.
    const auto files_before = count("SELECT count(*) FROM uploaded_files");
    const auto tables_before = count("SELECT count(*) FROM pg_tables WHERE schemaname = 'staging'");
    // The length is passed explicitly so the embedded zero bytes survive the std::string
    // construction. sizeof minus 1 drops the literal's own terminator.
    static constexpr char kBinary[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00";
    struct Case {
        std::string name;
        std::string file_name;
        std::string content;
        std::string field;
        std::string message;
    };
    // Each reply must be 400, and its message must begin with the given text. Only the start is
    // compared, so messages may carry more detail after it.
    const std::vector<Case> cases = {
        {"empty", "empty.csv", "", "file", "The file is empty."},
        {"binary named .csv", "image.csv", std::string(kBinary, sizeof kBinary - 1), "file", "This file is not text"},
        {"blank lines only", "blank.csv", "\n\n\r\n", "file", "The file has no header row."},
        {"a header of blanks", "blank-header.csv", ",,\n1,2,3\n", "file", "The file has no header row."},
        {"an unterminated quote", "quote.csv", "a,b\n1,\"open\n", "file", "The file ends inside a quoted field"},
        {"a workbook that is not one", "book.xlsx", "PK", "file", "This file is not an Excel workbook"},
        {"a password-protected workbook", "book.xlsx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), "file",
         "This workbook is password-protected; "},
        {"another field name", "a.csv", "a\n1\n", "upload", "Choose a file to upload."},
    };
    for (const auto &c : cases) {
        const auto reply = upload(c.file_name, c.content, c.field);
        EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.body;
        EXPECT_TRUE(reply.json().value("message", "").starts_with(c.message)) << c.name << ": " << reply.body;
    }
    // Over the limit: refused while it streams in, before anything is stored.
    const auto too_large = upload("big.csv", "a,b\n" + std::string(static_cast<std::size_t>(kUploadLimit), 'x'));
    EXPECT_EQ(too_large.status, 413) << too_large.body;
    // Neither the refusals nor the oversize upload added a file row or a staging table.
    EXPECT_EQ(count("SELECT count(*) FROM uploaded_files"), files_before);
    EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE schemaname = 'staging'"), tables_before);
    // A header without rows is a sound, empty table.
    const auto header_only = upload("header.csv", "a,b\n");
    ASSERT_EQ(header_only.status, 201) << header_only.body;
    EXPECT_EQ(header_only.json()["row_count"], 0);
    // With no rows to judge, both columns default to text.
    EXPECT_EQ(header_only.json()["columns"], (nlohmann::json{{"a", "text"}, {"b", "text"}}));
    // Uploading is a write: a view-only seat may not.
    ws->add_user({.email = "viewer@example.com", .license = "VIEW_ONLY"});
    const auto viewer = ws->sign_in("viewer@example.com", "Passw0rd-long").access;
    // The view-only seat's upload of an otherwise valid file is refused with 403.
    EXPECT_EQ(upload("a.csv", "a\n1\n", "file", viewer).status, 403);
}

} // namespace
} // namespace vantlock::api::testing
