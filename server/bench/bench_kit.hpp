#pragma once

// What the figures of `make bench` share: timing, uploads, psql runs and waits on the job queue of an engine
// started by the test harness.
#include "support/engine_process.hpp"
#include "support/pg_cluster.hpp"

#include <chrono>
#include <filesystem>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantlock::api::testing {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start);
// The value at share `p` (0 to 1) of the sorted values.
double percentile(std::vector<double> values, double p);

// The name of a workspace's database on the bench's cluster.
std::string workspace_database(const EngineProcess &engine, const std::string &workspace);

// POST foundry/filestore/ of a file streamed from disk, as the import zone sends it.
httplib::Result upload_file(EngineProcess &engine, const std::string &workspace, const std::string &access,
                            const std::filesystem::path &file);

// 100,000 accounts x 20 columns, as a CRM export would have them (keys ACC-0000001 on); `from` shifts the keys
// and `version` the values, so a second file can update half of the first and add as many new accounts.
void write_accounts_csv(const std::filesystem::path &file, long from, long rows, int version);

// A column of an entity body.
nlohmann::json bench_column(const std::string &name, const std::string &type, const nlohmann::json &format,
                            std::vector<std::string> tags, bool key = false);

// Runs `sql` (one -c: one transaction, or a psql command such as \copy) in psql against a workspace database;
// its wall time in milliseconds, 0 when it failed (the error is printed).
double psql_ms(const TestCluster &cluster, const std::string &database, const std::string &sql);

// Waits until no job of the workspace is queued or running; false after `limit`.
bool jobs_settle(const TestCluster &cluster, const EngineProcess &engine, const std::string &workspace,
                 std::chrono::minutes limit = std::chrono::minutes(10));

} // namespace vantlock::api::testing
