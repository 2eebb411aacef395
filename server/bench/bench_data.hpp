#pragma once

// The sample dataset the data figures of `make bench` run on: generated once into a cache folder and used again
// by later runs.
#include "sample/generator.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::testing {

struct BenchDataset {
    std::filesystem::path folder;
    sample::SampleOptions options;
    std::vector<sample::WrittenFile> files;
    double generation_seconds = 0; // in this run, or in the run that made the cached folder
    bool reused = false;

    std::filesystem::path file(std::string_view name) const { return folder / name; }
    long long rows(std::string_view name) const;
    std::string first_day() const; // YYYY-MM-DD
    std::string last_day() const;
    std::string account_id(long number) const; // "ACC-000042" for 42, as the generator writes it
};

// 100,000 accounts (VANTLOCK_BENCH_ACCOUNTS for a trial run) x 730 days from a fixed seed and end date, in
// $HOME/.cache/vantlock-bench/sample-a<accounts>-s<seed>-d730-e<end>/ (VANTLOCK_BENCH_DATA names another folder).
// A folder whose `complete` marker (written last) names the same options and the same generator (a hash of a
// small sample it writes) is used as it is; anything else is generated again. Prints where the data comes from and its
// shape: rows and size of each file, and the time the generation took. Exits with a message when the folder cannot be
// written.
BenchDataset bench_dataset();

// YYYY-MM-DD.
std::string day_text(std::chrono::sys_days day);

// The header line and the first `rows` rows of a CSV file whose fields hold no line breaks; the rows copied.
long long copy_head(const std::filesystem::path &from, const std::filesystem::path &to, long long rows);

} // namespace vantlock::api::testing
