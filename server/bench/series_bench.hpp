#pragma once

#include "bench_data.hpp"
#include "support/engine_process.hpp"
#include "support/pg_cluster.hpp"

#include <string>

namespace vantlock::api::testing {

// The sample's two years of daily usage as a METRIC time series made through the API: the load rate, the facts
// build and the two fact reads the cards make, each against what PostgreSQL does with the same data in the same
// run. VANTLOCK_BENCH_SERIES_SCALE takes a share of the sample's accounts (default 1: all of them). Signs in to
// `workspace` as the bench's administrator, again before each stage that follows a long one.
void series_figures(EngineProcess &engine, const TestCluster &cluster, const std::string &workspace,
                    const BenchDataset &sample);

} // namespace vantlock::api::testing
