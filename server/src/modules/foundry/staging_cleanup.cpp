/*
 * Removes the per-file staging tables of uploads older than a given age, as a queued job against
 * one workspace's database. run() finds the workspace named in the payload, leases a connection to
 * its database, drops the tables in one transaction and stores the count as the job's result.
 */
#include "modules/foundry/staging_cleanup.hpp"

#include "app/services.hpp"
#include "db/pool.hpp"
#include "modules/foundry/file_store.hpp"
#include "tenancy/workspace_directory.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

// Uploads are visited oldest first. A file whose staging table no longer exists (to_regclass
// answers null) is skipped and not counted, so a second run over the same files drops nothing
// more; rows of uploaded_files are not touched.
int drop_stale_staging(pqxx::work &work, std::chrono::hours age) {
    int dropped = 0;
    for (const auto &row : work.exec_params("SELECT id::text FROM uploaded_files WHERE created_at < now() - "
                                            "make_interval(hours => $1) ORDER BY created_at",
                                            static_cast<int>(age.count()))) {
        const auto table = staging_table(row[0].as<std::string>());
        if (work.exec_params1("SELECT to_regclass($1) IS NOT NULL", table)[0].as<bool>()) {
            work.exec0("DROP TABLE " + table);
            ++dropped;
        }
    }
    return dropped;
}

void StagingCleanup::run(JobContext &job) {
    // A payload without a workspace key looks up an empty name; a workspace that cannot be found
    // fails the job.
    const auto workspace = m_services.workspaces.find(job.payload().value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    auto lease = m_services.pools.lease(workspace->database);
    pqxx::work work(*lease);
    job.step("Dropping the staged rows of files older than a day");
    const auto dropped = drop_stale_staging(work, std::chrono::hours(24));
    // The drops are committed together; if anything throws before this line, the transaction is
    // not committed and none of them take effect.
    work.commit();
    job.set_result({{"action", "staging clean-up"}, {"deleted", dropped}});
}

} // namespace vantlock::api::foundry
