#pragma once

// What the figures of `make bench` share: timing, uploads, psql runs and waits on the job queue of an engine
// started by the test harness.
#include "bench_data.hpp"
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

// The bench's administrator, made with every workspace it creates.
inline constexpr const char *kBenchEmail = "b@bench.example";
inline constexpr const char *kBenchPassword = "secret";

// A fresh access token of the bench's administrator in `workspace`, empty when the sign-in fails. Tokens last 15
// minutes and a full-scale run takes over an hour, so each figure signs in again before its requests.
std::string bench_sign_in(EngineProcess &engine, const std::string &workspace);

// POST foundry/filestore/ of a file streamed from disk, as the import zone sends it.
httplib::Result upload_file(EngineProcess &engine, const std::string &workspace, const std::string &access,
                            const std::filesystem::path &file);

// A file of changes to the sample's accounts, as a CRM export of the next day would bring them: the rows
// [from, from + changed) of accounts.csv (0-based) with their ARR raised by a tenth, then `added` new accounts (the
// first rows of the file again, under the ids after the last account and with "(branch)" after their names).
void write_account_changes(const BenchDataset &data, const std::filesystem::path &file, long from, long changed,
                           long added);

// The physical column (f1, f2, ...) of an entity's or a series' column, by its name.
std::string physical_column(const TestCluster &cluster, const std::string &database, const std::string &object_id,
                            const std::string &name);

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
