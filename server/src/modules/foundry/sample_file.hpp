#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlock::api::foundry {

// The sample entity file offered in the import zone: a small, realistic table of customer accounts with one
// column for each kind of tag a user can give (key, name, owner, KPI, grouping, dates, currency, links), so
// it shows what a good upload looks like and loads as it is.
std::string entity_sample_csv();

// The sample file of a time series source file type, asked by its name in lower case ("metric", "outcome",
// "survey", "textual", "activity_history"): a header line and a few rows of what such a file holds. Nullopt
// for any other name.
std::optional<std::string> series_sample_csv(std::string_view type);

} // namespace vantlock::api::foundry
