/*
 * Runs the workspace-wide training job and answers the endpoints around it: its status, starting
 * it, and a quick plan and run that refresh only what changed. Job history lives in the control
 * database's jobs table and object data in the workspace database. changed_objects compares the
 * two by timestamps, and mean_seconds turns recent run durations into time estimates.
 * Training::run rebuilds each entity in its own transaction, queues one refresh job per series,
 * then writes the due snapshots and bumps the data version. start_training enqueues that job
 * unless one is already queued or running, and training_status reports on the newest one.
 */
#include "modules/foundry/training.hpp"

#include "app/config.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/request_context.hpp"
#include "modules/ds_services/data_version.hpp"
#include "modules/foundry/calculated.hpp"
#include "modules/foundry/data_object.hpp"
#include "modules/foundry/entity_model.hpp"
#include "modules/foundry/entity_refresh.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/relevancy/field_directions.hpp"
#include "tenancy/workspace_directory.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// How many recent successful runs mean_seconds averages.
constexpr int kEstimateRuns = 5;

// An object found by changed_objects; quick_run passes kind to start_refresh as the object kind.
struct Changed {
    std::string id;
    std::string name;
    std::string kind; // "entity" or "foundry"
};

// Entities and time series whose data or definition changed after their last successful refresh (or that never
// had one).
std::vector<Changed> changed_objects(Services &services, const WorkspaceRef &workspace) {
    // Epoch seconds are kept as text from SQL and parsed with std::stod when compared.
    std::map<std::string, std::string> refreshed; // object id → when its last refresh succeeded (epoch text)
    {
        auto lease = services.pools.lease(services.config.control_database);
        pqxx::read_transaction read(*lease);
        for (const auto &row :
             read.exec_params("SELECT object_id, extract(epoch FROM max(finished_at))::text FROM jobs "
                              "WHERE workspace = $1 AND kind = $2 AND status = 'done' AND object_id "
                              "IS NOT NULL GROUP BY object_id",
                              workspace.id, std::string(kRefreshJob))) {
            refreshed[row[0].as<std::string>()] = row[1].as<std::string>();
        }
    }
    std::vector<Changed> changed;
    auto lease = services.pools.lease(workspace.database);
    pqxx::read_transaction read(*lease);
    // The change time is the later of modified_on and the object's newest load in object_loads.
    // Entities come before series, since false sorts before true, and each group is ordered by
    // creation time.
    for (const auto &row : read.exec(
             "SELECT o.id::text, o.display_name, o.kind, extract(epoch FROM greatest(o.modified_on, (SELECT "
             "max(created_at) FROM object_loads l WHERE l.object_id = o.id)))::float8 FROM (SELECT id, display_name, "
             "'entity' AS kind, modified_on, created_at FROM entities UNION ALL SELECT id, display_name, 'foundry', "
             "modified_on, created_at FROM series) o ORDER BY o.kind = 'foundry', o.created_at")) {
        const auto found = refreshed.find(row[0].as<std::string>());
        // An object with no successful refresh is always listed. Otherwise it is listed only when
        // its change time is strictly later: changed at 1700 and refreshed at 1650 is listed, but
        // refreshed at 1700 is not.
        if (found == refreshed.end() || row[3].as<double>() > std::stod(found->second)) {
            changed.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>()});
        }
    }
    return changed;
}

// The mean duration in seconds of the last successful runs of a kind in the workspace; null without any.
nlohmann::json mean_seconds(pqxx::transaction_base &tx, const std::string &workspace, std::string_view kind) {
    // A run's duration goes from started_at, or from created_at when no start was recorded, to
    // finished_at; avg over no rows is NULL, which becomes JSON null.
    const auto row = tx.exec_params1("SELECT avg(s)::float8 FROM (SELECT extract(epoch FROM finished_at - "
                                     "coalesce(started_at, created_at)) AS s FROM jobs WHERE workspace = $1 AND kind = "
                                     "$2 AND status = 'done' ORDER BY finished_at DESC LIMIT $3) last",
                                     workspace, std::string(kind), kEstimateRuns);
    return row[0].is_null() ? nlohmann::json() : nlohmann::json(row[0].as<double>());
}

} // namespace

void Training::run(JobContext &job) {
    // The workspace id comes from the job payload; a missing key becomes an empty id and is looked
    // up like any other.
    const auto workspace = m_services.workspaces.find(job.payload().value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    auto lease = m_services.pools.lease(workspace->database);
    std::vector<std::pair<std::string, std::string>> entities;
    {
        pqxx::read_transaction read(*lease);
        for (const auto &row : read.exec("SELECT id::text, display_name FROM entities ORDER BY created_at")) {
            entities.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
        }
    }
    // Every object, then the snapshots that are due, then one new data version; progress by objects done.
    const auto total = static_cast<double>(entities.size() + 1);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const auto &[id, name] = entities[i];
        job.set_result({{"stage", "entity:" + name}, {"records", i}});
        job.progress(100.0 * static_cast<double>(i) / total, "Rebuilding " + name);
        // One transaction per entity, committed straight away, so a failure later on leaves the
        // earlier entities' rebuilds in place.
        pqxx::work work(*lease);
        // The entity may have been removed since the list was read; then the steps are skipped and
        // the empty transaction is committed.
        const auto exists = work.exec_params("SELECT 1 FROM entities WHERE id = $1::uuid", id);
        if (!exists.empty()) {
            count_records(work, id);
            compute_calculated_columns(work, id);
            rebuild_owner_map(work, id);
            relevancy::infer_directions(work, id);
        }
        work.commit();
    }
    // A series is rebuilt by its own refresh (rows matched to records, facts), one job each, after the entities
    // it reads from.
    auto series = nlohmann::json::array();
    {
        pqxx::read_transaction read(*lease);
        for (const auto &row : read.exec("SELECT id::text, display_name FROM series ORDER BY created_at")) {
            // This only queues the refreshes, which run as separate jobs; the values start_refresh
            // returns go into the final result under "queued".
            series.push_back(start_refresh(m_services, workspace->id, kind_name(ObjectKind::Series),
                                           row[0].as<std::string>(), "train", row[1].as<std::string>()));
        }
    }
    job.set_result({{"stage", "snapshots"}, {"records", entities.size()}});
    job.progress(100.0 * static_cast<double>(entities.size()) / total, "Writing the snapshots that are due");
    // The snapshots and the data-version bump share one transaction, so both commit or neither
    // does.
    pqxx::work work(*lease);
    const auto snapshots = write_due_snapshots(work);
    ds_services::bump_data_version(work);
    work.commit();
    job.progress(100.0, "Training finished");
    job.set_result({{"stage", "done"},
                    {"action", "train"},
                    {"records", entities.size()},
                    {"snapshot", snapshots},
                    {"queued", std::move(series)}});
}

nlohmann::json training_status(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace().id;
    auto lease = services.pools.lease(services.config.control_database);
    pqxx::read_transaction read(*lease);
    // Estimated from the last kEstimateRuns successful trainings; null before the first one.
    const auto estimate = mean_seconds(read, workspace, kTrainJob);
    const auto history = read.exec_params1("SELECT count(*), extract(epoch FROM max(finished_at))::float8 FROM jobs "
                                           "WHERE workspace = $1 AND kind = $2 AND status = 'done'",
                                           workspace, std::string(kTrainJob));
    const auto last_trained = read.exec_params1(
        "SELECT to_json(max(finished_at))::text FROM jobs WHERE workspace = $1 AND kind = $2 AND status = 'done'",
        workspace, std::string(kTrainJob));
    // These defaults are what a workspace that never queued a training gets back; the fields below
    // overwrite them from its newest job.
    nlohmann::json answer = {{"status", ""},
                             {"percent", 0},
                             {"stage", ""},
                             {"remaining_seconds", nullptr},
                             {"estimated_seconds", estimate},
                             {"history_runs", history[0].as<long long>()},
                             {"job_id", nullptr},
                             {"last_trained_at", nlohmann::json::parse(last_trained[0].as<std::string>())},
                             {"error", nullptr}};
    // The newest training job of any status; its last column is the seconds since it started, or
    // since it was created when it has not started.
    const auto latest = read.exec_params(
        "SELECT id::text, status, coalesce((progress->>'percent')::float8, 0), coalesce(result->>'stage', ''), error, "
        "extract(epoch FROM now() - coalesce(started_at, created_at))::float8 FROM jobs WHERE workspace = $1 AND "
        "kind = $2 ORDER BY created_at DESC LIMIT 1",
        workspace, std::string(kTrainJob));
    if (latest.empty()) {
        return answer;
    }
    const auto &row = latest[0];
    const auto status = row[1].as<std::string>();
    answer["job_id"] = row[0].as<std::string>();
    // Any status other than queued, running or done is reported as FAILED.
    answer["status"] = status == "queued"    ? "PENDING"
                       : status == "running" ? "IN_PROGRESS"
                       : status == "done"    ? "SUCCESS"
                                             : "FAILED";
    // A finished job always reports 100, whatever percent its progress last held.
    answer["percent"] = status == "done" ? 100.0 : row[2].as<double>();
    answer["stage"] = row[3].as<std::string>();
    if (!row[4].is_null()) {
        answer["error"] = row[4].as<std::string>();
    }
    if ((status == "queued" || status == "running") && estimate.is_number()) {
        // The estimate less the time elapsed, floored at zero: an estimate of 300 with 120 elapsed
        // gives 180, and with 400 elapsed gives 0.
        answer["remaining_seconds"] = std::max(0.0, estimate.get<double>() - row[5].as<double>());
    }
    return answer;
}

nlohmann::json start_training(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace().id;
    {
        auto lease = services.pools.lease(services.config.control_database);
        pqxx::read_transaction read(*lease);
        const auto running = read.exec_params("SELECT id::text FROM jobs WHERE workspace = $1 AND kind = $2 AND "
                                              "status IN ('queued', 'running') ORDER BY created_at LIMIT 1",
                                              workspace, std::string(kTrainJob));
        // A training that is already queued or running is returned instead of queuing a second;
        // when there are several, the oldest is returned.
        if (!running.empty()) {
            return {{"job_id", running[0][0].as<std::string>()}, {"status", "IN_PROGRESS"}};
        }
    }
    // The payload carries the workspace id that Training::run reads back.
    const auto id = services.jobs.enqueue(kTrainJob, workspace, {{"workspace", workspace}},
                                          {.label = "Deep training", .object = "Every source", .object_id = ""});
    return {{"job_id", id}, {"status", "PENDING"}};
}

nlohmann::json quick_plan(Services &services, RequestContext &ctx) {
    const auto changed = changed_objects(services, ctx.current_workspace());
    auto objects = nlohmann::json::array();
    for (const auto &object : changed) {
        objects.push_back({{"id", object.id}, {"name", object.name}});
    }
    nlohmann::json estimate;
    if (!changed.empty()) {
        auto lease = services.pools.lease(services.config.control_database);
        pqxx::read_transaction read(*lease);
        const auto each = mean_seconds(read, ctx.current_workspace().id, kRefreshJob);
        if (each.is_number()) {
            // The mean refresh time times the number of changed objects: a 40 s mean and 3 objects
            // give 120. It stays null when nothing changed or there is no refresh history.
            estimate = each.get<double>() * static_cast<double>(changed.size());
        }
    }
    return {{"objects", objects}, {"estimated_seconds", estimate}};
}

nlohmann::json quick_run(Services &services, RequestContext &ctx) {
    const auto &workspace = ctx.current_workspace();
    const auto changed = changed_objects(services, workspace);
    auto jobs = nlohmann::json::array();
    for (const auto &object : changed) {
        // One refresh job per changed object, with entities before series in the order
        // changed_objects gives.
        jobs.push_back(start_refresh(services, workspace.id, object.kind, object.id, "quick run", object.name));
    }
    // The message counts the objects: one gives "Refreshing 1 changed source." and two give
    // "Refreshing 2 changed sources."
    return {{"jobs", jobs},
            {"message", changed.empty() ? std::string("Every source is up to date.")
                                        : "Refreshing " + std::to_string(changed.size()) + " changed source" +
                                              (changed.size() == 1 ? "." : "s.")}};
}

} // namespace vantlock::api::foundry
