#pragma once

#include "jobs/job_queue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantlock::api {
struct Services;
struct WorkspaceRef;
} // namespace vantlock::api

namespace vantlock::api::local {

struct CreationRequest;

inline constexpr std::string_view kCreateWorkspaceJob = "workspace.create";

// Hashes the password (it never reaches the job table in clear) and queues the creation; returns the job id.
std::string start_workspace_creation(Services &services, const CreationRequest &request);

// Creating a workspace, as a job with steps:
//   1. reserve an id derived from the company name (a row in the registry, state "creating");
//   2. clone the migrated template database;
//   3. set up the workspace profile and its administrator;
//   4. mark the registry row "ready": only now does the workspace appear in the list and pass the gate.
// A failure, or a restart in the middle, removes the reserved row and the half-made database.
class WorkspaceCreation final : public JobKind {
public:
    explicit WorkspaceCreation(Services &services) : m_services(services) {}

    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;
    void after_recovery() override;

private:
    WorkspaceRef reserve(const std::string &company, const std::string &job_id);
    void clone_template(const WorkspaceRef &workspace, const JobContext &job);
    void set_up(const WorkspaceRef &workspace, const nlohmann::json &payload);
    void mark_ready(const WorkspaceRef &workspace, const std::string &job_id);
    // Removes unfinished registry rows (of one job, or of every job no longer running) and their databases.
    void remove_unfinished(const std::optional<std::string> &job_id);

    Services &m_services;
};

} // namespace vantlock::api::local
