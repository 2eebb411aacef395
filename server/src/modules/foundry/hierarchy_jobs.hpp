#pragma once

#include "jobs/job_queue.hpp"

#include <pqxx/transaction_base>
#include <string>
#include <string_view>

namespace vantlock::api {
struct Services;
}

namespace vantlock::api::foundry {

class LookupGraph;

// Rebuilds the owner map of an entity and of the objects inheriting their owners from it. Payload:
// {workspace, object_id}.
inline constexpr std::string_view kOwnerInheritJob = "hierarchy.owner_inherit";

class OwnerInherit final : public JobKind {
public:
    explicit OwnerInherit(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;
    bool retryable() const override { return true; }

private:
    Services &m_services;
};

// Queues the owner map rebuild of an entity (and of what inherits from it); answers the job id.
std::string queue_owner_rebuild(Services &services, const std::string &workspace_id, const std::string &entity_id,
                                const std::string &entity_name);

// Whether a change of lookups calls for the owner map of `entity_id` to be rebuilt: it inherits its owners
// now, or its map was inherited before (and may have to be emptied).
bool owner_rebuild_due(pqxx::transaction_base &tx, const LookupGraph &graph, const std::string &entity_id);

// Queues the entity's refresh from its calculated columns on (rollups and columns read across lookups);
// answers the job id.
std::string queue_recompute(Services &services, const std::string &workspace_id, const std::string &entity_id,
                            const std::string &entity_name, std::string_view label);

} // namespace vantlock::api::foundry
