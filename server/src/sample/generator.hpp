#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantlock::api::sample {

// What to generate: how many accounts, from which seed, and the days of history ending at `end` (inclusive).
struct SampleOptions {
    long accounts = 200;
    std::uint64_t seed = 1;
    int days = 365;
    std::chrono::year_month_day end{};
};

// One file written, and its rows without the header line.
struct WrittenFile {
    std::string name;
    long long rows = 0;
};

// Why the options cannot be generated (at least one account and one day, at most 10,000,000 accounts and
// 3,660 days, a valid end date), or nothing when they can.
std::optional<std::string> sample_options_error(const SampleOptions &options);

// Writes the sample dataset's CSV files into `out` (created when missing; each file is written under
// "<name>.part" and renamed when complete, replacing a file of the same name). The same options give the same
// bytes. `progress` (optional) is told the fraction done now and then. Throws std::runtime_error with a clear
// text on bad options or a failed write.
std::vector<WrittenFile> write_sample(const SampleOptions &options, const std::filesystem::path &out,
                                      const std::function<void(double)> &progress = {});

} // namespace vantlock::api::sample
