/*
 * Queues and runs the background job that rebuilds owner maps, and queues entity recomputes
 * through the shared refresh path. queue_owner_rebuild puts a payload of workspace and object id
 * on the job queue. OwnerInherit::run reads that payload back and rebuilds inside one transaction.
 * It bumps the data version and commits, then reports the rebuilt objects and the record count of
 * the requested entity. owner_rebuild_due decides whether a change of lookups calls for such a job
 * at all.
 */
#include "modules/foundry/hierarchy_jobs.hpp"

#include "app/services.hpp"
#include "db/pool.hpp"
#include "modules/ds_services/data_version.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/lookup_graph.hpp"
#include "modules/foundry/owner_map.hpp"
#include "tenancy/workspace_directory.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

std::string queue_owner_rebuild(Services &services, const std::string &workspace_id, const std::string &entity_id,
                                const std::string &entity_name) {
    return services.jobs.enqueue(kOwnerInheritJob, workspace_id,
                                 {{"workspace", workspace_id}, {"object_id", entity_id}},
                                 {.label = "Rebuild owner map", .object = entity_name, .object_id = entity_id});
}

// The lookup graph answers first. The owner_maps table is only queried for an entity that does not
// inherit now, to find rows still marked with inherited_from.
bool owner_rebuild_due(pqxx::transaction_base &tx, const LookupGraph &graph, const std::string &entity_id) {
    if (graph.owner_source(entity_id).kind == OwnerSource::Kind::Inherited) {
        return true;
    }
    return tx
        .exec_params1("SELECT EXISTS (SELECT 1 FROM owner_maps WHERE object_id = $1::uuid AND inherited_from IS NOT "
                      "NULL)",
                      entity_id)[0]
        .as<bool>();
}

std::string queue_recompute(Services &services, const std::string &workspace_id, const std::string &entity_id,
                            const std::string &entity_name, std::string_view label) {
    return start_refresh(services, workspace_id, "entity", entity_id, "recompute", entity_name, "calculated", {},
                         label);
}

void OwnerInherit::run(JobContext &job) {
    const auto &payload = job.payload();
    // An unknown or absent workspace id fails the job with JobFailure before any database lease is
    // taken.
    const auto workspace = m_services.workspaces.find(payload.value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    auto lease = m_services.pools.lease(workspace->database);
    pqxx::work work(*lease);
    job.step("Rebuilding the owner map");
    const auto rebuilt = rebuild_owners(work, payload.value("object_id", std::string()));
    // An empty rebuild means the entity is gone. The job ends with a note, and the transaction is
    // dropped uncommitted, so the data version is not bumped either.
    if (rebuilt.empty()) {
        job.set_result({{"objects", rebuilt}, {"note", "The entity no longer exists."}});
        return;
    }
    // Bumped inside the same transaction as the rebuild, so the new maps and the new version
    // become visible together on commit.
    ds_services::bump_data_version(work);
    work.commit();
    job.progress(100.0, "Owner map rebuilt");
    // Stays 0 when no rebuilt object has the payload's object_id. Otherwise it takes that object's
    // record count for the result.
    nlohmann::json records = 0;
    for (const auto &object : rebuilt) {
        if (object["id"] == payload.value("object_id", std::string())) {
            records = object["records"];
        }
    }
    job.set_result({{"objects", rebuilt}, {"records", records}});
}

void OwnerInherit::cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) {
    // One transaction: a failed rebuild left the maps as they were.
}

void OwnerInherit::recover(JobRecovery &recovery) {
    recovery.mark_failed("The server stopped while it was rebuilding the owner map; rebuild it again.");
}

} // namespace vantlock::api::foundry
