/*
 * Implements the buffered CSV writer and the conversions between Day and calendar dates. Every
 * field call first makes room, flushing the 4 MiB buffer when too little is left. It then adds a
 * comma through separate and writes the value straight into the buffer. Dates inside the cached
 * range are copied from a table built in the constructor. Only finish gives the file its final
 * name; without it, the destructor deletes the part file.
 */
#include "sample/csv_out.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vantlock::api::sample {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
// No row of the sample comes near this; a text field longer than it is written straight through.
constexpr std::size_t kRowReserve = std::size_t{64} << 10;

// Writes exactly ten characters, YYYY-MM-DD, with no terminator, taking the year as four digits.
void put_date(char *out, Day day) {
    const auto date = date_of(day);
    const auto year = static_cast<int>(date.year());
    const auto month = static_cast<unsigned>(date.month());
    const auto dom = static_cast<unsigned>(date.day());
    out[0] = static_cast<char>('0' + year / 1000 % 10);
    out[1] = static_cast<char>('0' + year / 100 % 10);
    out[2] = static_cast<char>('0' + year / 10 % 10);
    out[3] = static_cast<char>('0' + year % 10);
    out[4] = '-';
    out[5] = static_cast<char>('0' + month / 10);
    out[6] = static_cast<char>('0' + month % 10);
    out[7] = '-';
    out[8] = static_cast<char>('0' + dom / 10);
    out[9] = static_cast<char>('0' + dom % 10);
}

} // namespace

// Day 0 is 1970-01-01, so 1970-01-02 is day 1.
Day day_of(std::chrono::year_month_day date) {
    return static_cast<Day>(std::chrono::sys_days(date).time_since_epoch().count());
}

std::chrono::year_month_day date_of(Day day) {
    return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(day)));
}

CsvOut::CsvOut(const std::filesystem::path &folder, std::string name, std::string_view header, Day first_cached,
               Day last_cached)
    : m_part(folder / (name + ".part")), m_final(folder / name), m_name(std::move(name)),
      m_buffer(new char[kBufferBytes]), m_at(m_buffer.get()), m_end(m_buffer.get() + kBufferBytes),
      m_first_cached(first_cached) {
    // A range whose last day is before its first leaves the table empty, and every date is then
    // formatted when written.
    if (last_cached >= first_cached) {
        m_cached_days = static_cast<std::size_t>(last_cached - first_cached + 1);
        m_dates.resize(m_cached_days * 10);
        for (std::size_t i = 0; i < m_cached_days; ++i) {
            put_date(m_dates.data() + i * 10, first_cached + static_cast<Day>(i));
        }
    }
    // Writing goes under the .part name, so the final name appears only through the rename in
    // finish.
    m_file = std::fopen(m_part.c_str(), "wb");
    if (m_file == nullptr) {
        fail("cannot create");
    }
    // The header goes into the fresh buffer, which must be large enough to hold it.
    std::memcpy(m_at, header.data(), header.size());
    m_at += header.size();
    *m_at++ = '\n';
}

CsvOut::~CsvOut() {
    // A file that is still open means finish did not complete, so the partial file is removed and
    // any error is ignored.
    if (m_file != nullptr) {
        std::fclose(m_file);
        std::error_code ignored;
        std::filesystem::remove(m_part, ignored);
    }
}

void CsvOut::fail(const char *what) const {
    throw std::runtime_error(std::string(what) + " " + m_part.string() + ": " + std::strerror(errno));
}

void CsvOut::flush() {
    const auto bytes = static_cast<std::size_t>(m_at - m_buffer.get());
    if (bytes > 0 && std::fwrite(m_buffer.get(), 1, bytes, m_file) != bytes) {
        fail("cannot write");
    }
    m_at = m_buffer.get();
}

void CsvOut::room(std::size_t bytes) {
    if (static_cast<std::size_t>(m_end - m_at) < bytes) {
        flush();
    }
}

CsvOut &CsvOut::plain(std::string_view value) {
    room(value.size() + 1);
    // A value of kRowReserve bytes or more bypasses the buffer: its comma is buffered, the buffer
    // is flushed, and the value is written directly, so its size is not bounded by the buffer.
    if (value.size() >= kRowReserve) {
        separate();
        flush();
        if (std::fwrite(value.data(), 1, value.size(), m_file) != value.size()) {
            fail("cannot write");
        }
        return *this;
    }
    separate();
    std::memcpy(m_at, value.data(), value.size());
    m_at += value.size();
    return *this;
}

CsvOut &CsvOut::text(std::string_view value) {
    // Quotes are doubled inside the enclosing pair, so a,"b" becomes "a,""b""".
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        return plain(value);
    }
    std::string quoted;
    quoted.reserve(value.size() + 8);
    quoted += '"';
    for (const char c : value) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return plain(quoted);
}

CsvOut &CsvOut::number(long long value) {
    // 24 bytes hold the comma and any long long.
    room(24);
    separate();
    m_at = std::to_chars(m_at, m_end, value).ptr;
    return *this;
}

CsvOut &CsvOut::id(std::string_view prefix, long long number, int width) {
    room(prefix.size() + 24 + static_cast<std::size_t>(width));
    separate();
    std::memcpy(m_at, prefix.data(), prefix.size());
    m_at += prefix.size();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const auto length = static_cast<int>(end - digits);
    // Pads with zeros up to width, and writes a longer number whole.
    for (int pad = length; pad < width; ++pad) {
        *m_at++ = '0';
    }
    std::memcpy(m_at, digits, static_cast<std::size_t>(length));
    m_at += length;
    return *this;
}

CsvOut &CsvOut::date(Day day) {
    room(11);
    separate();
    // For a day before m_first_cached this cast wraps, which is why day >= m_first_cached is
    // checked first.
    const auto offset = static_cast<std::size_t>(day - m_first_cached);
    if (day >= m_first_cached && offset < m_cached_days) {
        std::memcpy(m_at, m_dates.data() + offset * 10, 10);
    } else {
        put_date(m_at, day);
    }
    m_at += 10;
    return *this;
}

CsvOut &CsvOut::empty() {
    room(1);
    separate();
    return *this;
}

void CsvOut::end_row() {
    // Keeps at least kRowReserve bytes free before the next row starts.
    room(kRowReserve);
    *m_at++ = '\n';
    m_fields = 0;
    ++m_rows;
}

WrittenFile CsvOut::finish() {
    flush();
    // fflush pushes out stdio's own buffer, and ferror catches any earlier failed write.
    if (std::fflush(m_file) != 0 || std::ferror(m_file) != 0) {
        fail("cannot write");
    }
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0) {
        // errno is saved before remove can change it.
        const auto error = errno;
        std::error_code ignored;
        std::filesystem::remove(m_part, ignored);
        throw std::runtime_error("cannot write " + m_part.string() + ": " + std::strerror(error));
    }
    std::error_code renamed;
    // A file already at the final name is replaced.
    std::filesystem::rename(m_part, m_final, renamed);
    if (renamed) {
        std::error_code ignored;
        std::filesystem::remove(m_part, ignored);
        throw std::runtime_error("cannot rename " + m_part.string() + " to " + m_final.string() + ": " +
                                 renamed.message());
    }
    return {m_name, m_rows};
}

} // namespace vantlock::api::sample
