// Reading uploaded delimited text: the dialect and encoding sniffed from the first bytes, and rows read as a
// stream whatever the pieces the bytes arrive in.
#include "modules/foundry/csv_reader.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// What one read gathers: each row's fields, the line each row starts on, the rows whose field
// count differs, and the error text, which stays empty when the read succeeds.
struct Read {
    Rows rows;
    std::vector<std::size_t> lines;
    std::vector<RaggedRow> ragged;
    std::string error;
};

// Sniffs, then reads the bytes in pieces of `piece` bytes (0: all at once).
Read read_all(std::string_view bytes, std::size_t piece = 0) {
    Read read;
    // The dialect is sniffed from the whole input before any piece is fed, so splitting the bytes
    // below changes only how the reader receives them.
    const auto dialect = sniff_csv(bytes);
    if (!dialect) {
        read.error = dialect.error();
        return read;
    }
    // The sink copies each row and returns true to keep reading; returning false stops the reader,
    // as AReaderStopsWhenItsSinkSaysSo shows.
    CsvReader reader(*dialect, [&](std::vector<std::string> &fields, std::size_t line) {
        read.rows.push_back(fields);
        read.lines.push_back(line);
        return true;
    });
    // With piece 0 the step is the whole length, so one feed carries everything; the max keeps the
    // step at least 1.
    const auto step = piece == 0 ? std::max<std::size_t>(1, bytes.size()) : piece;
    // substr clamps at the end, so the last piece may be shorter: 10 bytes in pieces of 3 are fed
    // as 3, 3, 3 and 1.
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.feed(bytes.substr(at, step));
    }
    // finish is where a last row without a line break is delivered, and where input ending inside
    // a quoted field is reported.
    if (const auto done = reader.finish(); !done) {
        read.error = done.error();
    }
    read.ragged = reader.ragged();
    return read;
}

// Writes each UTF-16 code unit as two bytes in the chosen order, optionally behind a byte-order
// mark. For example, 'N' (0x004E) becomes 4E 00 little-endian or 00 4E big-endian.
std::string utf16(std::u16string_view text, bool little, bool bom) {
    std::string out;
    if (bom) {
        out += little ? "\xFF\xFE" : "\xFE\xFF";
    }
    for (const char16_t unit : text) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

TEST(CsvReaderTest, DialectsAndEncodingsReadTheSameRowsInAnyPieces) {
    struct Case {
        std::string name;
        std::string bytes;
        char delimiter;
        Rows rows;
    };
    const Rows names = {{"Name", "City"}, {"Ana", "Köln"}, {"Bo", "Zürich"}};
    // Every encoding case must give the same UTF-8 rows, so the reader converts Windows-1252 and
    // UTF-16 input. The semicolon case has commas inside numbers, yet the sniffer must still pick
    // the semicolon.
    const std::vector<Case> cases = {
        {"comma", "Name,City\nAna,Köln\nBo,Zürich\n", ',', names},
        {"semicolon, CR LF", "Name;City\r\nAna;Köln\r\nBo;Zürich\r\n", ';', names},
        {"tab, no final line break", "Name\tCity\nAna\tKöln\nBo\tZürich", '\t', names},
        {"pipe, CR only", "Name|City\rAna|Köln\rBo|Zürich\r", '|', names},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFName,City\nAna,Köln\nBo,Zürich\n", ',', names},
        {"Windows-1252", "Name;City\nAna;K\xF6ln\nBo;Z\xFCrich\n", ';', names},
        {"UTF-16 LE with mark", utf16(u"Name,City\nAna,Köln\nBo,Zürich\n", true, true), ',', names},
        {"UTF-16 BE with mark", utf16(u"Name\tCity\nAna\tKöln\nBo\tZürich\n", false, true), '\t', names},
        {"UTF-16 LE without mark", utf16(u"Name;City\nAna;Köln\nBo;Zürich\n", true, false), ';', names},
        {"quotes: delimiters, doubled quotes, line breaks",
         "Name,Note\n\"Ana, the first\",\"said \"\"hi\"\"\nand left\"\nBo,\"\"\n",
         ',',
         {{"Name", "Note"}, {"Ana, the first", "said \"hi\"\nand left"}, {"Bo", ""}}},
        {"a semicolon file with commas inside numbers",
         "Amount;Tier\n\"1,5\";Gold\n2,75;Silver\n",
         ';',
         {{"Amount", "Tier"}, {"1,5", "Gold"}, {"2,75", "Silver"}}},
        {"one column, blank lines skipped",
         "Email\n\na@example.com\n\nb@example.com\n",
         ',',
         {{"Email"}, {"a@example.com"}, {"b@example.com"}}},
        {"a formula-looking cell stays text",
         "Name,Link\nAna,=HYPERLINK(\"x\")\n",
         ',',
         {{"Name", "Link"}, {"Ana", "=HYPERLINK(\"x\")"}}},
        {"a euro sign in Windows-1252", "Price\n\x80 5\n", ',', {{"Price"}, {"\u20AC 5"}}},
    };
    for (const auto &c : cases) {
        const auto dialect = sniff_csv(c.bytes);
        ASSERT_TRUE(dialect) << c.name << ": " << dialect.error();
        EXPECT_EQ(dialect->delimiter, c.delimiter) << c.name;
        // Pieces of 1, 2, 3 and 7 bytes split multi-byte characters, CR LF pairs, doubled quotes
        // and UTF-16 code units across feeds, and the reader must rejoin them.
        for (const std::size_t piece : {0, 1, 2, 3, 7}) {
            const auto read = read_all(c.bytes, piece);
            EXPECT_TRUE(read.error.empty()) << c.name << ": " << read.error;
            EXPECT_EQ(read.rows, c.rows) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(CsvReaderTest, RaggedRowsAreReportedByTheLineTheyStartOn) {
    // The quoted line break moves every later row one line down.
    const auto read = read_all("a,b,c\n1,\"two\nlines\",3\n4,5\n6,7,8,9\n10,11,12\n", 1);
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.lines, (std::vector<std::size_t>{1, 2, 4, 5, 6}));
    // The header has three fields; "4,5" has two and "6,7,8,9" has four, so both are ragged, yet
    // they still reach the sink.
    ASSERT_EQ(read.ragged.size(), 2U);
    EXPECT_EQ(read.ragged[0].line, 4U);
    EXPECT_EQ(read.ragged[0].fields, 2U);
    EXPECT_EQ(read.ragged[1].line, 5U);
    EXPECT_EQ(read.ragged[1].fields, 4U);
}

TEST(CsvReaderTest, WhatCannotBeReadIsSaidPlainly) {
    // These byte strings hold embedded zero bytes, so each std::string is built with sizeof minus
    // the terminator; building from the pointer alone would stop at the first zero.
    static constexpr char kZip[] = "PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00";
    static constexpr char kElf[] = "\x7F"
                                   "ELF\x02\x01\x01\x00\x00\x00\x00";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(kZip, sizeof kZip - 1), "This file is not text"},
        {std::string(kElf, sizeof kElf - 1), "This file is not text"},
        {"a,b\n1,\"never closed\n2,3\n", "The file ends inside a quoted field that starts on line 2."},
    };
    for (const auto &[bytes, message] : cases) {
        const auto read = read_all(bytes);
        // starts_with lets the reader add detail after the fixed part of each message.
        EXPECT_TRUE(read.error.starts_with(message)) << read.error;
    }
}

TEST(CsvReaderTest, AReaderStopsWhenItsSinkSaysSo) {
    std::size_t seen = 0;
    // A default dialect is used without sniffing. The sink returns ++seen < 2, so it accepts the
    // first row and refuses the second, which stops the reader. feed then reports false, finish
    // still succeeds, and exactly two rows reached the sink.
    CsvReader reader(CsvDialect{}, [&](std::vector<std::string> &, std::size_t) { return ++seen < 2; });
    EXPECT_FALSE(reader.feed("a\nb\nc\nd\n"));
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(seen, 2U);
}

TEST(CsvReaderTest, HeadersAreMadeNamedAndUniqueAndTheChangesSaid) {
    // Headers are trimmed and blanks are named by their 1-based position. Repeats are numbered by
    // how often the name has appeared so far, ignoring case: "name" is the second Name, giving
    // "name (2)", and the later "Name" gives "Name (3)". The four notes cover two blanks and two
    // renames.
    const auto clean = clean_headers({" Name ", "", "name", "Email", "Name", "  "});
    EXPECT_EQ(clean.names, (std::vector<std::string>{"Name", "Column 2", "name (2)", "Email", "Name (3)", "Column 6"}));
    EXPECT_EQ(clean.notes.size(), 4U);
    EXPECT_EQ(clean.notes[0], "Column 2 had no name; it is called \"Column 2\".");
    EXPECT_EQ(clean.notes[1], "\"name\" appears more than once; column 3 is called \"name (2)\".");
}

} // namespace
} // namespace vantlock::api::foundry
