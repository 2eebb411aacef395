/*
 * Finds or builds the sample dataset the bench figures run on, in a cache folder chosen from the
 * environment. bench_dataset fills in the options and picks the folder. read_marker then accepts
 * the folder only when its `complete` file begins with the exact text options_text returns and
 * every file it lists exists. Otherwise generate writes the sample, then writes the marker through
 * a `.part` file renamed into place, so a run cut short leaves no marker. The marker's prefix
 * carries a hash of a small fresh sample, so a change in what the generator writes makes older
 * folders stale.
 */
#include "bench_data.hpp"

#include "bench_kit.hpp"
#include "common/text.hpp"
#include "support/test_paths.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace vantlock::api::testing {

namespace {

// Default account count, used when VANTLOCK_BENCH_ACCOUNTS is unset or unusable.
constexpr long kAccounts = 100000;
constexpr std::uint64_t kSeed = 1;
constexpr int kDays = 730;
// Fixed, so the cached folder stays valid from one day to the next.
constexpr auto kEnd = std::chrono::year(2025) / std::chrono::December / 31;

// from_chars parses the leading decimal digits, so "500x" still gives 500; an unset, non-numeric
// or out-of-range value, or one below 1 such as "-5" or "0", falls back to kAccounts.
long accounts_setting() {
    const char *setting = std::getenv("VANTLOCK_BENCH_ACCOUNTS");
    long accounts = 0;
    if (setting == nullptr ||
        std::from_chars(setting, setting + std::char_traits<char>::length(setting), accounts).ec != std::errc() ||
        accounts < 1) {
        return kAccounts;
    }
    return accounts;
}

// What the generator writes today, in a few bytes: a hash of a small sample's files. A cached folder made by an
// earlier generator that writes other data is generated again.
std::string generator_fingerprint() {
    // The sample is small (40 accounts over 60 days) so writing and hashing it costs little, yet
    // it shares the seed and end date, so its bytes change only when the generator's output does.
    TempDir dir("vantlock-bench-fingerprint");
    const auto files = sample::write_sample({.accounts = 40, .seed = kSeed, .days = 60, .end = kEnd}, dir.path());
    // Each file's bytes are chained into one FNV-1a hash in the order write_sample returns the
    // files, so a change in any file's content or in that order changes the fingerprint.
    auto hash = kFnv1aStart;
    for (const auto &file : files) {
        std::ifstream in(dir.path() / file.name, std::ios::binary);
        hash = fnv1a(std::string(std::istreambuf_iterator<char>(in), {}), hash);
    }
    return hex64(hash);
}

// The marker's text: the options and the generator's fingerprint, then each file with its rows, then the
// generation time.
std::string options_text(const sample::SampleOptions &options) {
    // Static, so the sample is written and hashed only on the first call and read_marker and
    // generate compare against the same value. The returned text holds only the option lines;
    // generate appends the file and seconds lines after it.
    static const auto fingerprint = generator_fingerprint();
    return "accounts " + std::to_string(options.accounts) + "\nseed " + std::to_string(options.seed) + "\ndays " +
           std::to_string(options.days) + "\nend " + day_text(std::chrono::sys_days(options.end)) + "\ngenerator " +
           fingerprint + "\n";
}

bool read_marker(BenchDataset &data) {
    std::ifstream marker(data.folder / "complete");
    if (!marker) {
        return false;
    }
    std::stringstream text;
    text << marker.rdbuf();
    const auto expected = options_text(data.options);
    const auto content = text.str();
    // A prefix match: a different account count, seed, day count, end date or fingerprint rejects
    // the folder, and whatever follows the expected lines is the file list and time parsed below.
    if (content.compare(0, expected.size(), expected) != 0) {
        return false;
    }
    std::istringstream rest(content.substr(expected.size()));
    std::string word;
    // Words other than "file" and "seconds" are skipped, so the loop reads the lines in any order.
    while (rest >> word) {
        if (word == "file") {
            sample::WrittenFile file;
            rest >> file.name >> file.rows;
            data.files.push_back(file);
        } else if (word == "seconds") {
            rest >> data.generation_seconds;
        }
    }
    for (const auto &file : data.files) {
        // The error_code overload makes an unreadable path count as missing instead of throwing.
        std::error_code missing;
        if (!std::filesystem::is_regular_file(data.file(file.name), missing)) {
            return false;
        }
    }
    // A marker that lists no file is treated as incomplete, which sends the folder back to
    // generation.
    return !data.files.empty();
}

void generate(BenchDataset &data) {
    std::error_code ignored;
    // Removed before anything is written, so a generation that dies midway never leaves an old
    // marker beside partly rewritten files.
    std::filesystem::remove(data.folder / "complete", ignored);
    std::printf("bench data: generating %ld accounts x %d days into %s\n", data.options.accounts, data.options.days,
                data.folder.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    try {
        data.files = sample::write_sample(data.options, data.folder);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench data: %s\n", failure.what());
        std::exit(1);
    }
    // ms_since returns milliseconds; the marker and the printout use seconds.
    data.generation_seconds = ms_since(start) / 1000.0;
    std::string marker = options_text(data.options);
    for (const auto &file : data.files) {
        marker += "file " + file.name + " " + std::to_string(file.rows) + "\n";
    }
    marker += "seconds " + std::to_string(data.generation_seconds) + "\n";
    // The marker is written only after every data file exists, and through a temporary name
    // renamed over `complete`, so a reader sees either the whole marker or none.
    std::ofstream out(data.folder / "complete.part");
    out << marker;
    out.close();
    std::filesystem::rename(data.folder / "complete.part", data.folder / "complete", ignored);
    // `ignored` now holds the rename's error, so both a failed stream write and a failed rename
    // end the process with status 1.
    if (!out || ignored) {
        std::fprintf(stderr, "bench data: cannot write the marker in %s\n", data.folder.c_str());
        std::exit(1);
    }
}

} // namespace

// For example, 2025-12-31 gives "2025-12-31"; the 16-byte buffer leaves room past the ten
// characters and the terminator.
std::string day_text(std::chrono::sys_days day) {
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Linear search over the written files; a name that is not listed gives 0, as an empty file would.
long long BenchDataset::rows(std::string_view name) const {
    for (const auto &file : files) {
        if (file.name == name) {
            return file.rows;
        }
    }
    return 0;
}

// The day range includes both ends: 730 days ending 2025-12-31 start 729 days earlier, on
// 2024-01-02.
std::string BenchDataset::first_day() const {
    return day_text(std::chrono::sys_days(options.end) - std::chrono::days(options.days - 1));
}

std::string BenchDataset::last_day() const {
    return day_text(std::chrono::sys_days(options.end));
}

// The width is six digits, or the digit count of the account total when that is wider. With 100000
// accounts, 42 gives ACC-000042 and 100001 gives ACC-100001. With 2000000 accounts, 42 gives
// ACC-0000042. A number longer than the width is kept whole.
std::string BenchDataset::account_id(long number) const {
    const auto digits = std::to_string(number);
    const auto width = std::max<std::size_t>(6, std::to_string(options.accounts).size());
    return "ACC-" + std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

BenchDataset bench_dataset() {
    BenchDataset data;
    data.options = {.accounts = accounts_setting(), .seed = kSeed, .days = kDays, .end = kEnd};
    // A folder named through VANTLOCK_BENCH_DATA does not encode the options in its name, so only
    // the marker's prefix catches data made with other settings.
    if (const char *folder = std::getenv("VANTLOCK_BENCH_DATA"); folder != nullptr && *folder != '\0') {
        data.folder = folder;
    } else {
        const char *home = std::getenv("HOME");
        // The default folder name carries the account count, seed, day count and end date, so
        // trial sizes get separate folders; without HOME the cache goes under /tmp.
        data.folder = std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".cache" /
                      "vantlock-bench" /
                      ("sample-a" + std::to_string(data.options.accounts) + "-s" + std::to_string(kSeed) + "-d" +
                       std::to_string(kDays) + "-e" + data.last_day());
    }
    data.reused = read_marker(data);
    if (!data.reused) {
        // read_marker may have added entries before it rejected the folder.
        data.files.clear();
        generate(data);
    }
    std::printf("bench data: the sample dataset, %ld accounts x %d days (%s to %s, seed %llu), %s %s; generated in "
                "%.1f s%s\n",
                data.options.accounts, data.options.days, data.first_day().c_str(), data.last_day().c_str(),
                static_cast<unsigned long long>(data.options.seed), data.reused ? "cached in" : "written to",
                data.folder.c_str(), data.generation_seconds, data.reused ? " (by an earlier run)" : "");
    double total = 0;
    for (const auto &file : data.files) {
        std::error_code unknown;
        // Sizes are reported in MiB (1048576 bytes); the total sums every listed file.
        const auto bytes = static_cast<double>(std::filesystem::file_size(data.file(file.name), unknown));
        total += bytes;
        std::printf("  %-18s %11lld rows %10.1f MiB\n", file.name.c_str(), file.rows, bytes / 1048576.0);
    }
    std::printf("  %-18s %11s      %10.1f MiB\n", "all files", "", total / 1048576.0);
    std::fflush(stdout);
    return data;
}

// `copied` starts at -1 so the header line is not counted, and at most rows + 1 lines are written.
// With rows 0 only the header is copied. An empty or unreadable source leaves `copied` at -1, and
// std::max turns that into 0.
long long copy_head(const std::filesystem::path &from, const std::filesystem::path &to, long long rows) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string line;
    long long copied = -1; // the header line first
    while (copied < rows && std::getline(in, line)) {
        out << line << '\n';
        ++copied;
    }
    return std::max(copied, 0LL);
}

} // namespace vantlock::api::testing
