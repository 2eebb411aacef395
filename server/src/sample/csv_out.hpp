#pragma once

#include "sample/generator.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::sample {

// Days since 1970-01-01, the generator's calendar: a date is an int until it is written.
using Day = int;

Day day_of(std::chrono::year_month_day date);
std::chrono::year_month_day date_of(Day day);

// One CSV file of the sample written fast: fields are appended to a large buffer (numbers with to_chars, dates
// from a table of the history's days) that goes to "<name>.part" in big writes; `finish` renames it to <name>.
// Comma separated, "\n" after every row, a field quoted only when it holds a comma, a quote or a line break.
// Dropped unfinished, the part file is removed.
class CsvOut {
public:
    CsvOut(const std::filesystem::path &folder, std::string name, std::string_view header, Day first_cached,
           Day last_cached);
    ~CsvOut();
    CsvOut(const CsvOut &) = delete;
    CsvOut &operator=(const CsvOut &) = delete;

    CsvOut &text(std::string_view value);  // quoted when it needs to be
    CsvOut &plain(std::string_view value); // known to need no quotes (ids, e-mails, words of our lists)
    CsvOut &number(long long value);
    CsvOut &id(std::string_view prefix, long long number, int width); // "ACC-000042"
    CsvOut &date(Day day);
    CsvOut &empty();
    void end_row();

    // Flushes, closes and renames; the file's name and rows. Throws std::runtime_error on a failed write.
    WrittenFile finish();

private:
    void separate() {
        if (m_fields++ > 0) {
            *m_at++ = ',';
        }
    }
    void room(std::size_t bytes);
    void flush();
    [[noreturn]] void fail(const char *what) const;

    std::filesystem::path m_part;
    std::filesystem::path m_final;
    std::string m_name;
    std::FILE *m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;
    char *m_at = nullptr;
    char *m_end = nullptr;
    int m_fields = 0;
    long long m_rows = 0;
    Day m_first_cached;
    std::vector<char> m_dates; // 10 characters for each day of [first_cached, last_cached]
    std::size_t m_cached_days = 0;
};

} // namespace vantlock::api::sample
