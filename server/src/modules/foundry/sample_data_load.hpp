#pragma once

#include "sample/generator.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace vantlock::api::foundry {

class CallsAsUser;

// What "Load sample data" generates: 200 accounts with a year of history ending `today`, from a fixed seed, so
// every workspace gets the same book of business (its dates moved to the day it was loaded).
sample::SampleOptions sample_load_options(std::chrono::year_month_day today);

// How far a load or removal is (0 to 100) and what it is doing; it throws to stop the work.
using SampleProgress = std::function<void(double percent, std::string_view message)>;

// Generates the sample into `folder`, then loads it into the workspace as the person of `calls` would: the team
// made users of the workspace, then the entities, their lookups and the time series, each file stored through the
// upload path right before its object is created through the create request. Everything is registered as it is
// made. Answers what was made ({accounts, history: {days, end}, entities, series, lookups, users}). Throws
// JobFailure with what went wrong; what was made stays registered for the clean-up.
nlohmann::json load_sample(const CallsAsUser &calls, const std::filesystem::path &folder,
                           const sample::SampleOptions &options, const SampleProgress &progress);

} // namespace vantlock::api::foundry
