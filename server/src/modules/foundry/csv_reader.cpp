/*
 * Reads uploaded delimited text in three stages. sniff_csv looks at the first bytes to choose the
 * encoding, the byte-order-mark length and the delimiter. CsvReader then takes the file in chunks
 * of any size, skipping the mark and decoding each chunk to UTF-8 with a TextDecoder that carries
 * cut sequences over to the next chunk. It parses fields and rows across chunk boundaries and
 * hands each finished row to the sink, which can stop the read. finish flushes the decoder and the
 * last row and reports a quote left open. The reader keeps its state between calls, so chunks must
 * arrive in file order, with finish called once after the last.
 */
#include "modules/foundry/csv_reader.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace vantlock::api::foundry {

namespace {

// Order matters on a full tie: sniff_csv replaces its choice only on a strictly better score, so
// the earlier candidate keeps it.
constexpr std::array<char, 4> kDelimiters{',', ';', '\t', '|'};
// Only the first 20 complete lines of the sample are counted per candidate.
constexpr std::size_t kSniffLines = 20;
// Ragged rows are all counted, but at most this many are kept with their line and width.
constexpr std::size_t kMaxRaggedListed = 100;

// Windows-1252 in 0x80..0x9F; the five bytes it leaves undefined keep their Latin-1 meaning.
constexpr std::array<char32_t, 32> kCp1252High{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that cannot lead one.
std::size_t utf8_sequence_length(unsigned char lead) {
    // C0 and C1 only start overlong forms and F5..FF would go past U+10FFFF, so none of them can
    // lead a sequence.
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// How many bytes at the end of `bytes` start a UTF-8 sequence that has not ended yet.
std::size_t incomplete_utf8_tail(std::string_view bytes) {
    // Walks back at most three bytes past continuation bytes to the lead. With the text ending in
    // E2 82, byte 82 is skipped, E2 needs 3 bytes but only 2 are present, so the answer is 2.
    // Ending in E2 82 AC, the sequence is whole and the answer is 0, as it is for a final ASCII
    // byte.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for its lead
        }
        const auto length = utf8_sequence_length(byte);
        return length > back ? back : 0;
    }
    return 0;
}

bool valid_utf8_text(std::string_view bytes) {
    // The head sample can cut a character in two; dropping that tail keeps a cut but otherwise
    // valid UTF-8 file from being read as Windows-1252. The text counts as UTF-8 only when
    // valid_utf8 hands back the same bytes.
    bytes.remove_suffix(incomplete_utf8_tail(bytes));
    return valid_utf8(bytes) == bytes;
}

// UTF-16 without a byte-order mark: text in the Latin range has a zero in every other byte.
std::optional<TextEncoding> unmarked_utf16(std::string_view head) {
    // Counts the byte pairs with exactly one zero byte, and needs 70% of them on one side. "a,b\n"
    // in little-endian is 61 00 2C 00 62 00 0A 00: four pairs, each with a zero second byte, so 40
    // >= 28 and the answer is Utf16Le. An odd last byte is ignored.
    const auto pairs = head.size() / 2;
    if (pairs < 2) {
        return std::nullopt;
    }
    std::size_t zero_high = 0;
    std::size_t zero_low = 0;
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        zero_low += head[i] == '\0' && head[i + 1] != '\0' ? 1 : 0;
        zero_high += head[i] != '\0' && head[i + 1] == '\0' ? 1 : 0;
    }
    if (zero_high * 10 >= pairs * 7) {
        return TextEncoding::Utf16Le;
    }
    if (zero_low * 10 >= pairs * 7) {
        return TextEncoding::Utf16Be;
    }
    return std::nullopt;
}

// Per line of `text`, how often `delimiter` occurs outside quotes; only complete lines count.
std::vector<std::size_t> delimiter_counts(std::string_view text, char delimiter) {
    // A doubled quote toggles twice and so leaves the state unchanged. A CR LF ends one line, and
    // so does a lone CR or a lone LF. A last line without a line break is not counted.
    std::vector<std::size_t> counts;
    std::size_t count = 0;
    bool in_quotes = false;
    bool after_cr = false;
    for (const char c : text) {
        // Worked out before after_cr is overwritten, since it depends on the previous character.
        const bool lf_of_crlf = c == '\n' && after_cr;
        after_cr = c == '\r';
        if (c == '"') {
            in_quotes = !in_quotes;
        } else if (!in_quotes && c == delimiter) {
            ++count;
        } else if (!in_quotes && (c == '\r' || (c == '\n' && !lf_of_crlf))) {
            counts.push_back(count);
            count = 0;
            if (counts.size() == kSniffLines) {
                break;
            }
        }
    }
    return counts;
}

} // namespace

// Bytes held back by the previous call are put in front of this chunk first, so a sequence split
// between chunks is decoded whole.
void TextDecoder::decode(std::string_view bytes, std::string &out, bool last) {
    std::string joined;
    if (!m_pending.empty()) {
        joined = m_pending + std::string(bytes);
        bytes = joined;
        m_pending.clear();
    }
    switch (m_encoding) {
    case TextEncoding::Utf8: {
        // Unless this is the last call, an unfinished UTF-8 tail waits in m_pending; on the last
        // call it goes to valid_utf8 with the rest.
        const auto tail = last ? 0 : incomplete_utf8_tail(bytes);
        out += valid_utf8(bytes.substr(0, bytes.size() - tail));
        m_pending = std::string(bytes.substr(bytes.size() - tail));
        break;
    }
    // One byte per character, so nothing is ever pending; bytes 0xA0..0xFF keep their own code
    // point.
    case TextEncoding::Windows1252:
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            append_utf8(out, byte >= 0x80 && byte < 0xA0 ? kCp1252High.at(byte - 0x80) : char32_t{byte});
        }
        break;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
        const bool little = m_encoding == TextEncoding::Utf16Le;
        std::size_t i = 0;
        for (; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            const auto unit = static_cast<char32_t>(little ? first | (second << 8) : (first << 8) | second);
            // A high surrogate waits across pairs and across calls. D83D then DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            if (m_high_surrogate != 0) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((m_high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
                    m_high_surrogate = 0;
                    continue;
                }
                // A high surrogate not followed by a low one yields U+FFFD, and the current unit
                // is then decoded on its own.
                append_utf8(out, 0xFFFD);
                m_high_surrogate = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                m_high_surrogate = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_utf8(out, 0xFFFD);
            } else {
                append_utf8(out, unit);
            }
        }
        // An odd trailing byte waits for the next chunk.
        m_pending = std::string(bytes.substr(i));
        // At the end of input, a lone byte or a dangling high surrogate becomes a single U+FFFD.
        if (last && (!m_pending.empty() || m_high_surrogate != 0)) {
            append_utf8(out, 0xFFFD);
            m_pending.clear();
            m_high_surrogate = 0;
        }
        break;
    }
    }
}

// A marked file trusts its mark. An unmarked one is tested for UTF-16; otherwise it is refused as
// binary for any NUL byte or for more than 1% control bytes. For a 1000-byte body, 10 control
// bytes pass and 11 fail. Text that is not valid UTF-8 falls back to Windows-1252.
Result<CsvDialect> sniff_csv(std::string_view head) {
    CsvDialect dialect;
    if (head.starts_with("\xEF\xBB\xBF")) {
        dialect.skip = 3;
    } else if (head.starts_with("\xFF\xFE")) {
        dialect.encoding = TextEncoding::Utf16Le;
        dialect.skip = 2;
    } else if (head.starts_with("\xFE\xFF")) {
        dialect.encoding = TextEncoding::Utf16Be;
        dialect.skip = 2;
    } else if (const auto utf16 = unmarked_utf16(head)) {
        dialect.encoding = *utf16;
    }
    const auto body = head.substr(dialect.skip);
    if (dialect.encoding == TextEncoding::Utf8) {
        std::size_t controls = 0;
        for (const char c : body) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0) {
                return failed(std::string("This file is not text: it holds binary data."));
            }
            controls += byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' ? 1 : 0;
        }
        if (controls * 100 > body.size()) {
            return failed(std::string("This file is not text: it holds binary data."));
        }
        if (!valid_utf8_text(body)) {
            dialect.encoding = TextEncoding::Windows1252;
        }
    }
    // The delimiter is chosen on the text as it reads once decoded.
    std::string text;
    // Decoded as not last, so a character cut by the end of the sample is held back rather than
    // turned into U+FFFD.
    TextDecoder(dialect.encoding).decode(body, text, false);
    std::size_t best_consistent = 0;
    std::size_t best_width = 0;
    for (const char candidate : kDelimiters) {
        const auto counts = delimiter_counts(text, candidate);
        // A candidate that does not occur in the first line is never chosen.
        if (counts.empty() || counts.front() == 0) {
            continue;
        }
        // The score is how many sampled lines have the same count as the first. Commas at
        // [3,3,3,5] score 3 and semicolons at [1,1,1,1] score 4, so the semicolon wins; an equal
        // score goes to the wider first line.
        const auto consistent = static_cast<std::size_t>(std::count(counts.begin(), counts.end(), counts.front()));
        if (consistent > best_consistent || (consistent == best_consistent && counts.front() > best_width)) {
            best_consistent = consistent;
            best_width = counts.front();
            dialect.delimiter = candidate;
        }
    }
    return dialect;
}

// m_skip starts at the byte-order-mark length and is used up across feeds.
CsvReader::CsvReader(CsvDialect dialect, RowSink sink)
    : m_dialect(dialect), m_sink(std::move(sink)), m_decoder(dialect.encoding), m_skip(dialect.skip) {}

bool CsvReader::feed(std::string_view bytes) {
    if (m_stopped) {
        return false;
    }
    // The mark may be split over chunks: a first feed of 1 byte with a 3-byte mark drops that byte
    // and leaves 2 to skip.
    const auto skipped = std::min(m_skip, bytes.size());
    m_skip -= skipped;
    bytes.remove_prefix(skipped);
    std::string text;
    m_decoder.decode(bytes, text, false);
    return parse(text);
}

// A read the sink stopped ends quietly, without checking for an open quote. A final row with no
// line break after it is completed here.
Outcome CsvReader::finish() {
    std::string text;
    m_decoder.decode({}, text, true);
    if (!parse(text) || m_stopped) {
        return Done{};
    }
    if (m_in_quotes) {
        return failed("The file ends inside a quoted field that starts on line " + std::to_string(m_row_line) + ".");
    }
    if (m_field_started || !m_fields.empty() || !m_field.empty()) {
        end_row();
    }
    return Done{};
}

bool CsvReader::parse(std::string_view text) {
    for (const char c : text) {
        if (m_stopped) {
            return false;
        }
        // Read and reset in one step; it is set again below only when this character is a CR.
        const bool after_cr = std::exchange(m_after_cr, false);
        if (m_in_quotes) {
            if (c == '"') {
                m_in_quotes = false;
                m_after_quote = true;
                continue;
            }
            // Line breaks inside a quoted field still advance m_line, counting a CR or a lone LF
            // but never the LF of a CR LF, so later rows report their real line.
            if (c == '\n' ? !after_cr : c == '\r') {
                ++m_line;
            }
            m_after_cr = c == '\r';
            m_field += c;
            continue;
        }
        // After a closing quote, a second quote is the escaped quote of "" and reopens the quoted
        // field.
        if (m_after_quote && c == '"') {
            m_field += '"'; // a doubled quote inside a quoted field
            m_in_quotes = true;
            m_after_quote = false;
            continue;
        }
        m_after_quote = false;
        if (c == '\n' && after_cr) {
            continue; // the LF of a CR LF that already ended the row
        }
        // Only a quote at the start of a field opens quoting; one in mid-field is kept as text.
        // Setting m_field_started lets an empty quoted field "" still count as a value.
        if (c == '"' && !m_field_started) {
            m_in_quotes = true;
            m_field_started = true;
            continue;
        }
        if (c == m_dialect.delimiter) {
            m_fields.push_back(std::move(m_field));
            m_field.clear();
            m_field_started = false;
            continue;
        }
        if (c == '\n' || c == '\r') {
            m_after_cr = c == '\r';
            // A line with nothing on it makes no row but is still counted; a line holding only a
            // delimiter or only "" is not blank.
            const bool blank = m_fields.empty() && m_field.empty() && !m_field_started;
            if (!blank && !end_row()) {
                return false;
            }
            ++m_line;
            // Marks the line on which the next row starts, for the sink and for the open-quote
            // message.
            m_row_line = m_line;
            continue;
        }
        m_field += c;
        m_field_started = true;
    }
    return !m_stopped;
}

// The first row fixes the expected width, and every later row of another width is counted as
// ragged. The sink gets the row with the line it started on, and a false answer stops every later
// feed and finish.
bool CsvReader::end_row() {
    m_fields.push_back(std::move(m_field));
    m_field.clear();
    m_field_started = false;
    ++m_rows;
    if (m_rows == 1) {
        m_width = m_fields.size();
    } else if (m_fields.size() != m_width) {
        ++m_ragged_count;
        if (m_ragged.size() < kMaxRaggedListed) {
            m_ragged.push_back({m_row_line, m_fields.size()});
        }
    }
    const bool go_on = m_sink(m_fields, m_row_line);
    m_fields.clear();
    m_stopped = !go_on;
    return go_on;
}

// Blank headers become "Column N", and repeats, compared without regard to case, get " (2)", "
// (3)" and so on. With "A (2)", "A", "A", the third column tries "A (2)", which is taken, and
// becomes "A (3)".
CleanHeaders clean_headers(const std::vector<std::string> &raw) {
    CleanHeaders clean;
    std::vector<std::string> seen; // lower case
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto name = std::string(trim(raw[i]));
        if (name.empty()) {
            name = "Column " + std::to_string(i + 1);
            clean.notes.push_back("Column " + std::to_string(i + 1) + " had no name; it is called \"" + name + "\".");
        }
        auto unique = name;
        for (int copy = 2; std::find(seen.begin(), seen.end(), ascii_lower(unique)) != seen.end(); ++copy) {
            unique = name + " (" + std::to_string(copy) + ")";
        }
        if (unique != name) {
            clean.notes.push_back("\"" + name + "\" appears more than once; column " + std::to_string(i + 1) +
                                  " is called \"" + unique + "\".");
        }
        seen.push_back(ascii_lower(unique));
        clean.names.push_back(std::move(unique));
    }
    return clean;
}

} // namespace vantlock::api::foundry
