#pragma once

#include "support/engine_process.hpp"
#include "support/pg_cluster.hpp"

#include <string>

namespace vantlock::api::testing {

// Two years of daily usage of the bench accounts as a METRIC time series made through the API: the load rate,
// the facts build and the two fact reads the cards make, each against what PostgreSQL does with the same data
// in the same run. VANTLOCK_BENCH_SERIES_SCALE sets the share of the 100,000 accounts (default 0.1).
void series_figures(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                    const std::string &access);

} // namespace vantlock::api::testing
