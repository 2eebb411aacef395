#pragma once

#include "jobs/job_queue.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// "Load sample data" and "Remove sample data": a generated customer-success dataset made into entities, time
// series, lookups and users of an empty workspace by the same requests a person's import makes, and removed
// again by the same delete requests. Payload of both jobs: {workspace, user}.
inline constexpr std::string_view kLoadSampleJob = "foundry.load_sample_data";
inline constexpr std::string_view kRemoveSampleJob = "foundry.remove_sample_data";

// GET foundry/sample-data/: {state, job, can_load, reason, loaded_at, accounts, created: {entities: [{id,
// display_name, row_count}], series: [...], lookups, users}}.
nlohmann::json sample_data_state(Services &services, RequestContext &ctx);
// POST foundry/sample-data/: queues the load, answers {job}. 409 "sample_busy", "sample_loaded" or "not_empty".
nlohmann::json load_sample_data(Services &services, RequestContext &ctx);
// DELETE foundry/sample-data/: queues the removal, answers {job}. 409 "sample_busy", 404 "no_sample_data".
nlohmann::json remove_sample_data(Services &services, RequestContext &ctx);

// A failed or interrupted load removes what it registered; the state says "failed" (or "loaded" when something
// could not be removed, so that it can be removed by hand).
class LoadSampleData final : public JobKind {
public:
    explicit LoadSampleData(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;

private:
    Services &m_services;
};

// A failed or interrupted removal leaves what it did not reach registered, the state "loaded" again.
class RemoveSampleData final : public JobKind {
public:
    explicit RemoveSampleData(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;

private:
    Services &m_services;
};

} // namespace vantlock::api::foundry
