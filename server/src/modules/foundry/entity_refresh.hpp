#pragma once

#include "jobs/job_queue.hpp"
#include "modules/foundry/entity_model.hpp"

#include <functional>
#include <pqxx/transaction>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
struct Services;
}

namespace vantlock::api::foundry {

// What runs after a data object changes: the derived data of the object, as named steps, then a new data
// version. Payload: {workspace, kind ("entity" or "foundry"), object_id, reason, resume_from?}. The result's
// `stage` names the step under way (so a failed refresh can resume there), "done" at the end.
// An entity's steps: count, calculated, owners, directions, version; it then queues the refresh (from
// "mapping") of the time series mapped to it. A time series' steps: count, calculated, mapping, sentiment,
// facts, version.
inline constexpr std::string_view kRefreshJob = "pipeline.refresh_entity";
// The payload kind of a time series' refresh.
inline constexpr std::string_view kSeriesKind = "foundry";
// Writes the snapshot of every entity whose current period has none yet. Payload: {workspace}. Meant to run
// daily: a period the machine slept through is caught up by the next run.
inline constexpr std::string_view kSnapshotJob = "foundry.entity_snapshots";

// Queues the refresh of an object; answers the job id. `resume_from` names the step to start at ("calculated"
// when only what is derived from linked objects changed); empty runs every step. `linked_from` is the chain of
// objects whose refresh led to this one (see kLinkedReason).
std::string start_refresh(Services &services, const std::string &workspace_id, std::string_view kind,
                          const std::string &object_id, std::string_view reason, const std::string &object_name = "",
                          std::string_view resume_from = "", const std::vector<std::string> &linked_from = {},
                          std::string_view label = "Refresh insights");

// The reason of a refresh queued because an object its formulas read was refreshed. Such a refresh queues the
// entities reading it in turn, but never one already in its chain, so formulas reading each other in a circle
// (A reads B, B reads A) refresh each once and stop.
inline constexpr std::string_view kLinkedReason = "linked";
// The entities to refresh after `object_id` was: those reading it, less the ones its chain already refreshed.
std::vector<std::string> linked_refreshes(const std::vector<std::string> &readers, const std::string &object_id,
                                          const std::vector<std::string> &linked_from);

// One step of a refresh: its name (what `resume_from` names), the sentence the Job page shows, and its work.
struct RefreshStep {
    std::string_view name;
    std::string message;
    std::function<void(pqxx::work &)> work;
};

class RefreshObject final : public JobKind {
public:
    explicit RefreshObject(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;
    bool retryable() const override { return true; }

private:
    static std::vector<RefreshStep> entity_steps(const std::string &id, const std::string &name,
                                                 nlohmann::json &report);
    static std::vector<RefreshStep> series_steps(const std::string &id, const std::string &name,
                                                 nlohmann::json &report);
    nlohmann::json refresh_readers(const nlohmann::json &payload, const std::string &object_id);
    nlohmann::json refresh_mapped_series(const nlohmann::json &payload, const std::string &entity_id);

    Services &m_services;
};

class EntitySnapshots final : public JobKind {
public:
    explicit EntitySnapshots(Services &services) : m_services(services) {}
    void run(JobContext &job) override;
    void cleanup_failed(const std::string &job_id, const nlohmann::json &payload) override;
    void recover(JobRecovery &recovery) override;
    bool retryable() const override { return true; }

private:
    Services &m_services;
};

// Sets the entity's `row_count` from its data table (the refresh's "count" step; training runs it too).
void count_records(pqxx::work &work, const std::string &entity_id);

// Snapshots (snapshot_series.hpp) every entity that keeps them and has none for its current period; answers how many it
// wrote.
int write_due_snapshots(pqxx::work &work);

} // namespace vantlock::api::foundry
