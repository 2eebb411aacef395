#pragma once

#include "jobs/job_queue.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// Training rebuilds every derived result of the workspace from its sources, object by object (today: record
// counts, value directions and due snapshots of entities, and a refresh queued for every time series).
// Payload: {workspace}.
inline constexpr std::string_view kTrainJob = "ds_services.train";

class Training final : public JobKind {
public:
    explicit Training(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) override {}
    void recover(JobRecovery &recovery) override {
        recovery.mark_failed("The server stopped during training; start it again.");
    }
    bool retryable() const override { return true; }

private:
    Services &m_services;
};

// GET ds_services/train/: the latest training run with its progress and an estimate from the runs before.
nlohmann::json training_status(Services &services, RequestContext &ctx);
// POST ds_services/train/: starts a run, or answers the one already queued or running.
nlohmann::json start_training(Services &services, RequestContext &ctx);
// GET foundry/pipeline/training/quick: the objects changed since their last successful refresh.
nlohmann::json quick_plan(Services &services, RequestContext &ctx);
// POST foundry/pipeline/training/quick: a refresh for each of them: {jobs, message}.
nlohmann::json quick_run(Services &services, RequestContext &ctx);

} // namespace vantlock::api::foundry
