#pragma once

#include "common/result.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// How the bytes of an uploaded text file are written.
enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

struct CsvDialect {
    char delimiter = ',';
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t skip = 0; // bytes of a byte-order mark at the start
};

// Turns bytes of an encoding into UTF-8 as they arrive; a character split between two pieces waits for the
// rest. Invalid sequences become U+FFFD, never an error.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding) : m_encoding(encoding) {}
    // `last`: no more bytes follow, so whatever is left over is written out.
    void decode(std::string_view bytes, std::string &out, bool last);

private:
    TextEncoding m_encoding;
    std::string m_pending;
    char32_t m_high_surrogate = 0;
};

// The dialect of a delimited text file, read from its first bytes (64 KiB is plenty): a byte-order mark
// decides the encoding, else text that is valid UTF-8 is UTF-8 and anything else is Windows-1252 (what
// spreadsheets on Windows write; every byte means something, so no text is refused for its encoding). The
// delimiter is the one of comma, semicolon, tab and pipe that splits the first lines most consistently,
// quotes respected; none at all means a single column. Binary data (NUL bytes outside UTF-16) is refused.
Result<CsvDialect> sniff_csv(std::string_view head);

// A row whose number of fields differs from the header's, by its line in the file (1 = the header line).
struct RaggedRow {
    std::size_t line = 0;
    std::size_t fields = 0;
};

// Reads a delimited text file as a stream of rows of UTF-8 fields: bytes go in as they arrive, whole rows
// come out, so a file of any size costs memory for one row. Quoted fields may hold delimiters, doubled
// quotes and line breaks; lines end with LF, CR LF or CR.
class CsvReader {
public:
    // Gets each row with the line it starts on; returning false stops the reading.
    using RowSink = std::function<bool(std::vector<std::string> &fields, std::size_t line)>;

    CsvReader(CsvDialect dialect, RowSink sink);

    // False once the sink asked to stop.
    bool feed(std::string_view bytes);
    // The last row, and whether the text ended inside a quoted field (an error the caller reports).
    Outcome finish();

    std::size_t rows() const { return m_rows; }
    // Rows whose number of fields differs from the first row's: the first hundred, and how many in all.
    const std::vector<RaggedRow> &ragged() const { return m_ragged; }
    std::size_t ragged_count() const { return m_ragged_count; }

private:
    bool parse(std::string_view text);
    bool end_row();

    CsvDialect m_dialect;
    RowSink m_sink;
    TextDecoder m_decoder;
    std::size_t m_skip;
    std::vector<std::string> m_fields;
    std::string m_field;
    bool m_in_quotes = false;
    bool m_after_quote = false; // just past a closing quote (or at a doubled one)
    bool m_field_started = false;
    bool m_after_cr = false;
    bool m_stopped = false;
    std::size_t m_line = 1;
    std::size_t m_row_line = 1;
    std::size_t m_rows = 0;
    std::size_t m_width = 0;
    std::vector<RaggedRow> m_ragged;
    std::size_t m_ragged_count = 0;
};

// Header names made usable: trimmed, empty ones named "Column <n>", repeated ones numbered ("Name (2)").
// `notes` says what was changed, for the user.
struct CleanHeaders {
    std::vector<std::string> names;
    std::vector<std::string> notes;
};
CleanHeaders clean_headers(const std::vector<std::string> &raw);

} // namespace vantlock::api::foundry
