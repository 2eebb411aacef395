#pragma once

#include "jobs/job_queue.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <pqxx/transaction_base>
#include <string>
#include <string_view>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::foundry {

inline constexpr std::string_view kMapColumnsJob = "foundry.map_columns";

// POST foundry/import/map-ai {file_id}: queues the mapping of a stored file's columns; answers {task_id}.
// 400 "invalid" without a file id, 404 "file_missing" for a file the workspace does not have.
nlohmann::json start_column_mapping(Services &services, RequestContext &ctx);

// GET foundry/import/map-ai/<task>: {task_id, status ("PENDING", "STARTED", "SUCCESS" or "FAILURE"), columns
// ({header: [tags]}), primary_key, source ("ai" or "rules"), note, error}. 404 for an unknown task or one of
// another workspace.
nlohmann::json column_mapping_state(Services &services, RequestContext &ctx);

// The AI provider the workspace has set up, by name; nullopt while it has none. The workspace has no provider
// settings yet, so the answer is always nullopt and mapping always falls back to the tag rules.
std::optional<std::string> configured_ai_provider(pqxx::transaction_base &tx);

// Suggests tags, the primary key and the primary name of a stored file's columns, as a job: the workspace's
// AI provider when it has one, else the server's tag rules (column tags and the first key suggestion), which
// the answer says in `source` "rules" and a `note`.
class ColumnMapping final : public JobKind {
public:
    explicit ColumnMapping(Services &services) : m_services(services) {}

    void run(JobContext &job) override;
    void cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) override {}
    void recover(JobRecovery &recovery) override;

private:
    Services &m_services;
};

} // namespace vantlock::api::foundry
