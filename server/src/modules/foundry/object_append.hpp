#pragma once

#include "jobs/job_queue.hpp"
#include "modules/foundry/data_object.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vantlock::api {
struct Services;
struct WorkspaceRef;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

// An append as a job: how a failed or interrupted append to an entity or a time series runs again. Payload
// {workspace, user, object_id, body} (older jobs name the object `entity_id`).
inline constexpr std::string_view kAppendJob = "foundry.append";
class AppendJob final : public JobKind {
public:
    explicit AppendJob(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;
    bool retryable() const override { return true; }

private:
    Services &m_services;
};

// POST .../load-data/ of an object of `kind` (path parameter `id`): the append runs in the request, recorded as
// a job, so the Job page shows it and a crash leaves it failed and ready to run again.
nlohmann::json append_in_request(Services &services, RequestContext &ctx, ObjectKind kind);

// An append outside a request (a watched source's scan) to whichever kind of object `object_id` is; `body` as
// POST load-data takes it. Throws ApiError as the request would (404 when the object is gone).
nlohmann::json append_object_file(Services &services, const WorkspaceRef &workspace, long long user,
                                  const std::string &object_id, const nlohmann::json &body);

} // namespace vantlock::api::foundry
