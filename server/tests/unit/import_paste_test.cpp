// Pasted text read as a table: each way columns are set apart, what the answer holds, what is refused, and the
// CSV it is written out as.
#include "http/api_error.hpp"
#include "modules/foundry/csv_reader.hpp"
#include "modules/foundry/import_paste.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantlock::api::foundry {
namespace {

// Table-driven: each case gives pasted text, the layout read_pasted_table must report and the
// exact rows. A case with the right cells but the wrong layout still fails, so layout detection is
// checked apart from cell splitting.
TEST(ImportPasteTest, EachLayoutReadsTheTablePeopleSee) {
    struct Case {
        std::string name;
        std::string text;
        PasteLayout layout;
        TableRows rows;
    };
    // The expected rows pin down the reader's rules. Trailing empty columns, blank lines and CR
    // before LF vanish. Spaces after a comma or around a pipe are trimmed. A doubled quote inside
    // quotes becomes one quote, and a quoted field may span lines. A decimal comma stays inside
    // its cell when semicolons separate the columns. A single space stays inside an aligned cell,
    // and an empty aligned cell comes back as "". A value starting with = is kept as written. A
    // header alone is a table only when a delimiter shows its columns.
    const std::vector<Case> cases = {
        {"tabs from a spreadsheet, CR LF, a trailing empty column and a blank line",
         "Account ID\tName\tARR\t\r\nA-1\tAcme Corp\t1200\t\r\n\r\nA-2\tGlobex\t950\t\r\n",
         PasteLayout::Delimited,
         {{"Account ID", "Name", "ARR"}, {"A-1", "Acme Corp", "1200"}, {"A-2", "Globex", "950"}}},
        {"commas with quoted fields",
         "id, name, note\n1,\"Smith, John\",\"said \"\"hi\"\"\"\n2,Bo,\"two\nlines\"\n",
         PasteLayout::Delimited,
         {{"id", "name", "note"}, {"1", "Smith, John", "said \"hi\""}, {"2", "Bo", "two\nlines"}}},
        {"semicolons, decimal commas in the values",
         "id;amount\n1;1,5\n2;2,25\n",
         PasteLayout::Delimited,
         {{"id", "amount"}, {"1", "1,5"}, {"2", "2,25"}}},
        {"pipes between the fields only",
         "sku | qty\nA1 | 3\nB2 | 10\n",
         PasteLayout::Delimited,
         {{"sku", "qty"}, {"A1", "3"}, {"B2", "10"}}},
        {"a drawn table with alignment rules and an escaped pipe",
         "| Name | Tier |\n|---|:--:|\n| Acme | Gold |\n| Bo \\| Co |  |\n",
         PasteLayout::PipeTable,
         {{"Name", "Tier"}, {"Acme", "Gold"}, {"Bo | Co", ""}}},
        {"a bordered table with + corners",
         "+------+-----+\n| Name | ARR |\n+======+=====+\n| Acme | 12  |\n+------+-----+\n",
         PasteLayout::PipeTable,
         {{"Name", "ARR"}, {"Acme", "12"}}},
        {"columns two spaces or more apart, not aligned (a proportional font's copy)",
         "Name  Owner  ARR\nAcme Corporation  Jane Doe  1200\nBo  Li  7\n",
         PasteLayout::Aligned,
         {{"Name", "Owner", "ARR"}, {"Acme Corporation", "Jane Doe", "1200"}, {"Bo", "Li", "7"}}},
        {"an e-mail table: multi-word cells, a double space inside one, columns aligned",
         "  Account Name     Owner        ARR\n  Acme Corp        Jane Doe     1,200\n  Globex  Inc      John Smith   "
         "950\n",
         PasteLayout::Aligned,
         {{"Account Name", "Owner", "ARR"}, {"Acme Corp", "Jane Doe", "1,200"}, {"Globex  Inc", "John Smith", "950"}}},
        {"aligned columns with an empty cell, found by the positions blank on every line",
         "Account Name   Region   ARR\nAcme Corp               1200\nGlobex         EMEA     950\n",
         PasteLayout::Aligned,
         {{"Account Name", "Region", "ARR"}, {"Acme Corp", "", "1200"}, {"Globex", "EMEA", "950"}}},
        {"a web page padded with no-break spaces",
         "Name\xC2\xA0\xC2\xA0\xC2\xA0Score\nAna\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0"
         "7\n",
         PasteLayout::Aligned,
         {{"Name", "Score"}, {"Ana", "7"}}},
        {"single spaces, as many fields on every line",
         "id name arr\n1 Acme 100\n2 Globex 200\n",
         PasteLayout::SingleSpaced,
         {{"id", "name", "arr"}, {"1", "Acme", "100"}, {"2", "Globex", "200"}}},
        {"a copied column: one value per line",
         "Email\na@acme.io\n\nb@globex.io\n",
         PasteLayout::OneColumn,
         {{"Email"}, {"a@acme.io"}, {"b@globex.io"}}},
        {"a formula-looking value stays text",
         "Name\tLink\nAcme\t=HYPERLINK(\"https://acme.io\",\"Acme, Inc\")\n",
         PasteLayout::Delimited,
         {{"Name", "Link"}, {"Acme", R"x(=HYPERLINK("https://acme.io","Acme, Inc"))x"}}},
        {"a header alone, when a delimiter shows its columns",
         "Name,Email\n",
         PasteLayout::Delimited,
         {{"Name", "Email"}}},
    };
    // ASSERT_TRUE returns from the whole test on the first refused sample, so table-> is never
    // reached on a failed result, but the later cases do not run. The case name is streamed so a
    // failure names the sample.
    for (const auto &c : cases) {
        const auto table = read_pasted_table(c.text);
        ASSERT_TRUE(table.ok()) << c.name << ": " << table.error();
        EXPECT_EQ(table->layout, c.layout) << c.name;
        EXPECT_EQ(table->rows, c.rows) << c.name;
    }
}

TEST(ImportPasteTest, TextWithoutATableIsRefusedWithTheReason) {
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing", "", "Paste the rows of a table: the text is empty."},
        {"blanks and line breaks", "  \n\t\r\n  ", "Paste the rows of a table: the text is empty."},
        {"a single word", "Hello", "The text holds no table"},
        {"a single sentence", "Please find the numbers below", "The text holds no table"},
        {"an unclosed quote", "a,b\n1,\"open\n2,3\n", "The text ends inside a quoted field that starts on line 2."},
    };
    for (const auto &c : cases) {
        const auto table = read_pasted_table(c.text);
        // ASSERT_FALSE guards table.error(), which is only read on a refused result.
        ASSERT_FALSE(table.ok()) << c.name;
        EXPECT_TRUE(table.error().starts_with(c.message)) << c.name << ": " << table.error();
    }
}

// import_paste wraps the reader for a JSON body. The tab-separated input comes back as
// comma-separated CSV with CR LF line ends. rows is 2, not 3, because the header line is not
// counted, and "method" is "local".
TEST(ImportPasteTest, TheAnswerCountsRowsWithoutTheHeaderAndRefusalsNameTheText) {
    const auto answer = import_paste({{"text", "a\tb\tc\n1\t2\t3\n4\t5\t6\n"}});
    EXPECT_EQ(answer["csv"], "a,b,c\r\n1,2,3\r\n4,5,6\r\n");
    EXPECT_EQ(answer["rows"], 2);
    EXPECT_EQ(answer["columns"], 3);
    EXPECT_EQ(answer["method"], "local");

    struct Case {
        std::string name;
        nlohmann::json body;
        int status;
    };
    // Every refusal must arrive as an ApiError with exactly one field error, keyed "text", and a
    // non-empty message. A missing key, a non-string value, blank text and text with no table give
    // 400. Text one byte over kPasteTextLimit gives 413.
    const std::vector<Case> cases = {
        {"no text", nlohmann::json::object(), 400},
        {"text that is not text", {{"text", 42}}, 400},
        {"blank text", {{"text", " \n "}}, 400},
        {"a single word", {{"text", "Revenue"}}, 400},
        {"over the limit", {{"text", std::string(kPasteTextLimit + 1, 'a')}}, 413},
    };
    // If import_paste returns instead of throwing, ADD_FAILURE records the case as accepted and
    // the loop goes on. Exceptions other than ApiError are not caught here and fail the test.
    for (const auto &c : cases) {
        try {
            import_paste(c.body);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ApiError &error) {
            EXPECT_EQ(error.status(), c.status) << c.name;
            ASSERT_EQ(error.field_errors().size(), 1U) << c.name;
            EXPECT_EQ(error.field_errors().front().first, "text") << c.name;
            EXPECT_FALSE(error.message().empty()) << c.name;
        }
    }
}

// Round trip: csv_text writes values holding commas, quotes, semicolons, pipes, tabs, CR LF and
// formula-like text. sniff_csv must still pick the comma, so quoting has to keep the other
// candidate delimiters from misleading it. CsvReader must then rebuild exactly the same rows,
// including the all-empty last row.
TEST(ImportPasteTest, CsvReadsBackAsTheSameTable) {
    // Values that need quotes, and values that would mislead a reader sniffing for a delimiter.
    const TableRows rows = {{"Name", "Note", "Link"},
                            {"Smith, John", "said \"hi\"", R"x(=HYPERLINK("https://a.io","A"))x"},
                            {"a;b;c", "two\r\nlines", "x|y\tz"},
                            {"", "", ""}};
    const auto csv = csv_text(rows);
    EXPECT_TRUE(csv.ends_with("\r\n"));
    const auto dialect = sniff_csv(csv);
    ASSERT_TRUE(dialect.ok());
    EXPECT_EQ(dialect->delimiter, ',');
    TableRows read;
    // Each parsed record is copied into read. Returning true lets the reader go on, and the size_t
    // argument is not used.
    CsvReader reader(*dialect, [&read](std::vector<std::string> &fields, std::size_t) {
        read.push_back(fields);
        return true;
    });
    // The whole CSV is fed in one call. finish must still be called afterwards, and its result
    // checked, before read can be compared.
    reader.feed(csv);
    ASSERT_TRUE(reader.finish().ok());
    EXPECT_EQ(read, rows);

    // One column: an empty value must not turn into a blank line, which readers skip.
    EXPECT_EQ(csv_text({{"Email"}, {""}, {"b@x.io"}}), "Email\r\n\"\"\r\nb@x.io\r\n");
}

} // namespace
} // namespace vantlock::api::foundry
