/*
 * Runs workspace creation as a background job. start_workspace_creation hashes the password and
 * queues the payload. WorkspaceCreation::run then reserves a registry row in the control database,
 * clones the template database, sets up the profile and administrator inside the new database, and
 * marks the row ready. The registry row, keyed by id and carrying the job id, is the state shared
 * by all steps. cleanup_failed, recover and after_recovery all remove rows still in state
 * "creating" together with their databases.
 */
#include "modules/local/workspace_creation.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/password_hash.hpp"
#include "common/text.hpp"
#include "db/database_admin.hpp"
#include "db/pool.hpp"
#include "modules/local/creation_request.hpp"
#include "modules/local/workspace_id.hpp"
#include "tenancy/workspace_directory.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::local {

namespace {

// Number of suffix attempts per company base; each attempt asks workspace_id_candidate(base,
// attempt) for a new id.
constexpr int kMaxIdAttempts = 1000;
// PostgreSQL refuses to clone a template while a session is connected to it (after waiting 5 s itself);
// such a session is normally brief, so the clone is retried for a while.
constexpr auto kTemplateBusyLimit = std::chrono::seconds(60);
// SQLSTATE object_in_use, which PostgreSQL raises when the template database still has other
// sessions.
constexpr std::string_view kObjectInUse = "55006";

std::string reason_of(const std::exception &error) {
    std::string_view text = error.what();
    // Keeps the first line of the driver's message and drops a leading "ERROR:", so "ERROR:
    // database exists\nDETAIL ..." becomes "database exists" after trimming.
    text = text.substr(0, text.find('\n'));
    if (text.starts_with("ERROR:")) {
        text.remove_prefix(6);
    }
    return std::string(trim(text));
}

} // namespace

std::string start_workspace_creation(Services &services, const CreationRequest &request) {
    // Only the hash goes into the payload; the clear password in request is not stored with the
    // job.
    const nlohmann::json payload = {
        {"company", request.company},
        {"first_name", request.first_name},
        {"last_name", request.last_name},
        {"email", request.email},
        {"password_hash", hash_password(request.password)},
        {"company_size", request.company_size},
    };
    return services.jobs.enqueue(kCreateWorkspaceJob, std::nullopt, payload);
}

void WorkspaceCreation::run(JobContext &job) {
    const auto &payload = job.payload();
    const auto company = payload.at("company").get<std::string>();

    // The order matters: the database name comes from the reservation, set_up needs the cloned
    // database, and only mark_ready makes the workspace visible.
    job.step("Reserving a workspace id");
    const auto workspace = reserve(company, job.id());

    job.step("Creating the workspace database");
    clone_template(workspace, job);

    job.step("Creating the administrator account");
    set_up(workspace, payload);

    job.step("Registering the workspace");
    mark_ready(workspace, job.id());
    // The directory learns of the workspace only after its row is ready.
    m_services.workspaces.remember(workspace);
    log_info("workspace " + workspace.id + " created for " + company);
    job.set_result({{"workspace", workspace.id}, {"company", company}});
}

WorkspaceRef WorkspaceCreation::reserve(const std::string &company, const std::string &job_id) {
    const auto base = workspace_id_base(company);
    // Candidates for attempt 0, 1, 2 and so on are tried until one is free as a database name and
    // is inserted as a row.
    for (int attempt = 0; attempt < kMaxIdAttempts; ++attempt) {
        WorkspaceRef workspace{workspace_id_candidate(base, attempt), company, {}};
        workspace.database = workspace_database_name(m_services.config.workspace_database_prefix, workspace.id);
        auto lease = m_services.pools.lease(m_services.config.control_database);
        if (database_exists(*lease, workspace.database)) {
            continue; // a database left behind by something else is never taken over
        }
        pqxx::work work(*lease);
        // Unique id and database name: of two creations racing for one name, one gets the next suffix.
        const auto inserted =
            work.exec_params("INSERT INTO workspaces (id, company, database_name, state, job_id) "
                             "VALUES ($1, $2, $3, 'creating', $4::uuid) ON CONFLICT DO NOTHING RETURNING id",
                             workspace.id, company, workspace.database, job_id);
        work.commit();
        // An empty RETURNING result means the id or database name was already taken, so the loop
        // moves on to the next attempt.
        if (!inserted.empty()) {
            return workspace;
        }
    }
    throw JobFailure("No free workspace id is left for this company name.");
}

void WorkspaceCreation::clone_template(const WorkspaceRef &workspace, const JobContext &job) {
    // The deadline bounds only the retries on a busy template; any other SQL error fails at once.
    const auto deadline = std::chrono::steady_clock::now() + kTemplateBusyLimit;
    for (;;) {
        try {
            auto lease = m_services.pools.lease(m_services.config.control_database);
            create_database(*lease, workspace.database, m_services.config.template_database);
            return;
        } catch (const pqxx::sql_error &error) {
            const bool busy = error.sqlstate() == kObjectInUse;
            // Retries also stop when the job is stopping; the busy error then becomes the job's
            // failure.
            if (busy && std::chrono::steady_clock::now() < deadline && !job.stopping()) {
                log_warn("workspace " + workspace.id + ": the template database is in use; trying again");
                // A one-second pause between tries, on top of PostgreSQL's own wait, keeps the
                // number of attempts within the 60-second limit small.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                continue;
            }
            throw JobFailure("Could not create the workspace database: " + reason_of(error));
        }
    }
}

void WorkspaceCreation::set_up(const WorkspaceRef &workspace, const nlohmann::json &payload) {
    try {
        // This lease is on the new workspace database, not the control database.
        auto lease = m_services.pools.lease(workspace.database);
        pqxx::work work(*lease);
        // The UPDATE has no WHERE clause, so it fills in every row of workspace_profile that the
        // template holds.
        work.exec_params0(
            "UPDATE workspace_profile SET workspace = $1, name = $2, company_size = $3, updated_at = now()",
            workspace.id, workspace.company, payload.at("company_size").get<std::string>());
        const auto user = work.exec_params1(
            "INSERT INTO users (email, first_name, last_name, password_hash, license) "
            "VALUES ($1, $2, $3, $4, 'FULL') RETURNING id",
            payload.at("email").get<std::string>(), payload.at("first_name").get<std::string>(),
            payload.at("last_name").get<std::string>(), payload.at("password_hash").get<std::string>());
        // The administrator role is granted in the same transaction as the user insert, so a
        // failure leaves neither the user nor the role.
        work.exec_params0("INSERT INTO user_roles (user_id, role_id) VALUES ($1, 'ADMIN')", user[0].as<long long>());
        // A fresh epoch: a workspace made again under an old id must not look unchanged to open windows.
        work.exec0("UPDATE data_version SET epoch = md5(random()::text || clock_timestamp()::text), counter = 1");
        work.commit();
    } catch (const pqxx::sql_error &error) {
        // SQL errors become a JobFailure that carries the first line of the server's message.
        throw JobFailure("Could not set up the workspace: " + reason_of(error));
    }
}

void WorkspaceCreation::mark_ready(const WorkspaceRef &workspace, const std::string &job_id) {
    auto lease = m_services.pools.lease(m_services.config.control_database);
    pqxx::work work(*lease);
    const auto updated = work.exec_params(
        "UPDATE workspaces SET state = 'ready' WHERE id = $1 AND job_id = $2::uuid AND state = 'creating' RETURNING id",
        workspace.id, job_id);
    work.commit();
    if (updated.empty()) {
        throw JobFailure("The workspace's registration disappeared while it was being created.");
    }
}

// The payload is not needed, because the registry row found by job id names the database.
void WorkspaceCreation::cleanup_failed(const std::string &job_id, const nlohmann::json & /*payload*/) {
    remove_unfinished(job_id);
}

void WorkspaceCreation::recover(JobRecovery &recovery) {
    {
        auto lease = m_services.pools.lease(m_services.config.control_database);
        pqxx::read_transaction read(*lease);
        // A ready row for this job means every step finished before the restart.
        const auto rows = read.exec_params(
            "SELECT id, company FROM workspaces WHERE job_id = $1::uuid AND state = 'ready'", recovery.id());
        if (!rows.empty()) {
            // The restart came after the workspace was registered: the work is complete.
            recovery.mark_done(
                {{"workspace", rows[0][0].as<std::string>()}, {"company", rows[0][1].as<std::string>()}});
            return;
        }
    }
    // Otherwise anything still creating for this job is removed, and the job is marked failed.
    remove_unfinished(recovery.id());
    recovery.mark_failed("The server stopped while this workspace was being created, so nothing was kept. "
                         "Please create it again.");
}

void WorkspaceCreation::after_recovery() {
    // nullopt selects every creating row whose job is neither queued nor running, which also
    // catches leftovers not tied to a recovered job.
    remove_unfinished(std::nullopt);
}

void WorkspaceCreation::remove_unfinished(const std::optional<std::string> &job_id) {
    std::vector<std::pair<std::string, std::string>> unfinished;
    {
        auto lease = m_services.pools.lease(m_services.config.control_database);
        pqxx::read_transaction read(*lease);
        // With a job id, only that job's creating rows are taken; without one, creating rows whose
        // job is neither queued nor running.
        const auto rows = job_id
                              ? read.exec_params("SELECT id, database_name FROM workspaces "
                                                 "WHERE state = 'creating' AND job_id = $1::uuid",
                                                 *job_id)
                              : read.exec("SELECT w.id, w.database_name FROM workspaces w WHERE w.state = 'creating' "
                                          "AND NOT EXISTS (SELECT 1 FROM jobs j WHERE j.id = w.job_id "
                                          "                AND j.status IN ('queued', 'running'))");
        for (const auto &row : rows) {
            unfinished.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
        }
    }
    for (const auto &[id, database] : unfinished) {
        // The workspace is forgotten and its pool discarded before the drop, so no cached
        // connection keeps the database open.
        m_services.workspaces.forget(id);
        m_services.pools.discard(database);
        auto lease = m_services.pools.lease(m_services.config.control_database);
        drop_database(*lease, database);
        pqxx::work work(*lease);
        // The state test is repeated, so only a row still in state creating is deleted; if
        // drop_database throws, the row stays for a later cleanup.
        work.exec_params0("DELETE FROM workspaces WHERE id = $1 AND state = 'creating'", id);
        work.commit();
        log_info("removed the unfinished workspace " + id + " and its database " + database);
    }
}

} // namespace vantlock::api::local
