#pragma once

#include "common/result.hpp"
#include "sample/generator.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantlock::api::sample {

struct SampleCommand {
    SampleOptions options;
    std::filesystem::path out;
};

// `vantlock-api sample --accounts N --seed S --out DIR [--days D] [--end YYYY-MM-DD]`, the words after
// "sample": --accounts, --seed and --out are needed, --days is 365 and --end `today` unless given.
Result<SampleCommand> parse_sample_command(const std::vector<std::string> &args, std::chrono::year_month_day today);

// Runs the command: one line per file written ("accounts.csv: 200 rows") and 0; a bad argument is one line on
// standard error and 2, a failed write one line and 1.
int run_sample_command(const std::vector<std::string> &args);

} // namespace vantlock::api::sample
