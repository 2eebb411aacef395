#pragma once

#include "jobs/job_queue.hpp"

#include <chrono>
#include <pqxx/transaction>
#include <string_view>

namespace vantlock::api {
struct Services;
}

namespace vantlock::api::foundry {

// Drops the staged rows of stored files older than a day: once a file has been loaded (or left), its rows are
// not needed; the record and the original file stay. Payload: {workspace}.
inline constexpr std::string_view kStagingCleanupJob = "foundry.staging_cleanup";

// Answers how many staging tables it dropped.
int drop_stale_staging(pqxx::work &work, std::chrono::hours age);

class StagingCleanup final : public JobKind {
public:
    explicit StagingCleanup(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) override {}
    void recover(JobRecovery &recovery) override { recovery.mark_failed("The server stopped during the clean-up."); }
    bool retryable() const override { return true; }

private:
    Services &m_services;
};

} // namespace vantlock::api::foundry
