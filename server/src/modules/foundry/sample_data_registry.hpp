#pragma once

#include "http/api_error.hpp"
#include "modules/foundry/data_object.hpp"

#include <optional>
#include <pqxx/transaction>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api::foundry {

// The sample data state of a workspace and the registry of what a load made (0012_sample_data.sql).

// The states of the one `sample_data` row.
inline constexpr std::string_view kSampleNone = "none";
inline constexpr std::string_view kSampleLoading = "loading";
inline constexpr std::string_view kSampleLoaded = "loaded";
inline constexpr std::string_view kSampleRemoving = "removing";
inline constexpr std::string_view kSampleFailed = "failed";

// What the load and remove requests decide on.
struct SampleStatus {
    std::string state;
    std::optional<std::string> job;
    bool registered = false; // the registry names anything
    long long entities = 0;  // entities of the workspace, the sample's included
};

// Reads the state row, locked FOR UPDATE when `lock` (a load or remove being started).
SampleStatus read_sample_status(pqxx::transaction_base &tx, bool lock = false);

// Why a load cannot start now (409 "sample_busy", "sample_loaded" or "not_empty"), or nullopt.
std::optional<ApiError> load_refusal(const SampleStatus &status);
// Why a removal cannot start now (409 "sample_busy" or 404 "no_sample_data"), or nullopt.
std::optional<ApiError> removal_refusal(const SampleStatus &status);

// Sets the state and the job (the folder and the accounts with a load's start; the time of loading once loaded).
void set_sample_state(pqxx::transaction_base &tx, std::string_view state, const std::string &job);
void start_sample_load(pqxx::transaction_base &tx, const std::string &job, long accounts, const std::string &folder);
void mark_sample_loaded(pqxx::transaction_base &tx);
// After a load or removal that failed: "loaded" while anything is still registered (the rest can be removed),
// else `empty_state`, with the folder and accounts forgotten.
void settle_sample_state(pqxx::transaction_base &tx, std::string_view empty_state);
// Whether `job` is the one the state row names in `state`, the row locked until `tx` ends: a job runs and cleans
// up only for the state it was started for (and waits for the request that started it to commit).
bool sample_job_is(pqxx::transaction_base &tx, const std::string &job, std::string_view state);

void record_object(pqxx::transaction_base &tx, ObjectKind kind, const std::string &id);
void record_lookup(pqxx::transaction_base &tx, const std::string &id, const std::string &source_entity);
void record_file(pqxx::transaction_base &tx, const std::string &id);

// Everything registered, newest first within each kind (the order removal takes).
struct SampleRegistry {
    std::vector<std::string> series;
    std::vector<std::pair<std::string, std::string>> lookups; // id, the entity it was made from
    std::vector<std::string> entities;
    std::vector<std::string> files;
    std::string folder; // relative to the data folder; empty when none
};
SampleRegistry read_registry(pqxx::transaction_base &tx);

} // namespace vantlock::api::foundry
