#pragma once

#include <string>

namespace vantlock::api::foundry {

// The sample entity file offered in the import zone: a small, realistic table of customer accounts with one
// column for each kind of tag a user can give (key, name, owner, KPI, grouping, dates, currency, links), so
// it shows what a good upload looks like and loads as it is.
std::string entity_sample_csv();

} // namespace vantlock::api::foundry
