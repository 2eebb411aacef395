/*
 * Runs the refresh and snapshot jobs of data objects. RefreshObject::run reads the object's
 * display name, builds its named steps (entity_steps or series_steps) and runs them from the one
 * the payload's resume_from names, one committed transaction per step, with the job result naming
 * the step under way. Once every step has committed, it queues more refreshes: the series mapped
 * to an entity, the entities whose formulas read the object, and a sentiment follow-up for a
 * series. Each of these carries the chain in linked_from, so a cycle ends. EntitySnapshots::run
 * writes the due snapshots in one transaction, then queues refreshes of stale snapshot series.
 * start_refresh builds every payload these jobs read.
 */
#include "modules/foundry/entity_refresh.hpp"

#include "app/services.hpp"
#include "db/pool.hpp"
#include "modules/ds_services/data_version.hpp"
#include "modules/foundry/calculated.hpp"
#include "modules/foundry/facts_build.hpp"
#include "modules/foundry/formula_links.hpp"
#include "modules/foundry/sentiment.hpp"
#include "modules/foundry/snapshot_series.hpp"
#include "modules/foundry/timeseries_refresh.hpp"
#include "modules/relevancy/field_directions.hpp"
#include "tenancy/workspace_directory.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// What the "calculated" step did, for the Job page.
nlohmann::json calculated_report(const CalculatedOutcome &outcome, std::chrono::steady_clock::time_point started) {
    // The time runs from `started`, taken before the step's computation, to now, after it
    // returned, so it spans the computation alone.
    return {
        {"computed", outcome.computed},
        {"failed", outcome.failed},
        {"rows_changed", outcome.rows_changed},
        {"summaries_left", outcome.summaries_left},
        {"ms",
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()}};
}

// The workspace database a job's payload names; a workspace that is gone fails the job clearly.
std::string database_of(Services &services, const nlohmann::json &payload) {
    // A payload without "workspace" is looked up under the empty string.
    const auto workspace = services.workspaces.find(payload.value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    return workspace->database;
}

} // namespace

// Object name and label go only to the job's metadata. Run reads just the payload keys set here,
// and the optional ones appear only when non-empty: no resume_from runs every step, no linked_from
// starts a new chain.
std::string start_refresh(Services &services, const std::string &workspace_id, std::string_view kind,
                          const std::string &object_id, std::string_view reason, const std::string &object_name,
                          std::string_view resume_from, const std::vector<std::string> &linked_from,
                          std::string_view label) {
    nlohmann::json payload = {{"workspace", workspace_id},
                              {"kind", std::string(kind)},
                              {"object_id", object_id},
                              {"reason", std::string(reason)}};
    if (!resume_from.empty()) {
        payload["resume_from"] = std::string(resume_from);
    }
    if (!linked_from.empty()) {
        payload["linked_from"] = linked_from;
    }
    return services.jobs.enqueue(kRefreshJob, workspace_id, payload,
                                 {.label = std::string(label), .object = object_name, .object_id = object_id});
}

// Keeps each reader once, in the order given, leaving out the object itself and every id in the
// chain. Example: readers [A, B, A, C], object B, chain [C] gives [A].
std::vector<std::string> linked_refreshes(const std::vector<std::string> &readers, const std::string &object_id,
                                          const std::vector<std::string> &linked_from) {
    std::vector<std::string> due;
    for (const auto &reader : readers) {
        if (reader != object_id && std::find(linked_from.begin(), linked_from.end(), reader) == linked_from.end() &&
            std::find(due.begin(), due.end(), reader) == due.end()) {
            due.push_back(reader);
        }
    }
    return due;
}

void RefreshObject::run(JobContext &job) {
    const auto &payload = job.payload();
    // The one lease serves the name lookup and every step's transaction for the whole run.
    auto lease = m_services.pools.lease(database_of(m_services, payload));
    const auto object_id = payload.value("object_id", std::string());
    const auto reason = payload.value("reason", std::string());
    // Any kind other than kSeriesKind, a missing one included, is run as an entity.
    const bool series = payload.value("kind", std::string()) == kSeriesKind;
    std::string name;
    {
        pqxx::read_transaction read(*lease);
        // The table name is picked from two fixed words; only the id is bound, and it is cast to
        // uuid.
        const auto found = read.exec_params(std::string("SELECT display_name FROM ") +
                                                (series ? "series" : "entities") + " WHERE id = $1::uuid",
                                            object_id);
        // A deleted object ends the job normally with a note instead of throwing, so none of its
        // steps run.
        if (found.empty()) {
            job.set_result({{"stage", "done"},
                            {"action", reason},
                            {"note", series ? "The time series no longer exists." : "The entity no longer exists."}});
            return;
        }
        name = found[0][0].as<std::string>();
    }

    // Named steps, each committed on its own and safe to run again; the result names the step under way, so a
    // refresh that failed (or was cut short) resumes there and skips what had finished. `report` keeps what
    // the steps did, for the Job page.
    auto report = nlohmann::json::object();
    // The step lambdas hold `report` by reference; it is declared first, so it outlives them.
    const auto steps = series ? series_steps(object_id, name, report) : entity_steps(object_id, name, report);
    const auto resume_from = payload.value("resume_from", std::string());
    // An empty or unknown resume_from leaves `first` at 0 and runs every step. Example: "mapping"
    // in the series steps gives first = 2, skipping count and calculated.
    std::size_t first = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].name == resume_from) {
            first = i;
        }
    }
    nlohmann::json done = nlohmann::json::array();
    job.set_result({{"stage", first == 0 ? "start" : std::string(steps[first].name)}, {"action", reason}});
    for (std::size_t i = first; i < steps.size(); ++i) {
        // The stage is recorded before the step's work, so a throw leaves the result naming the
        // step to resume at; `done` lists only steps already committed.
        job.set_result({{"stage", std::string(steps[i].name)}, {"action", reason}, {"steps", done}});
        job.step(steps[i].message);
        // Progress counts only the steps this run does. Six series steps resumed at index 2 report
        // 0, 25, 50 and 75 before the four steps.
        job.progress(100.0 * static_cast<double>(i - first) / static_cast<double>(steps.size() - first),
                     steps[i].message);
        // A throw before commit rolls back only this step; earlier steps stay committed.
        pqxx::work work(*lease);
        steps[i].work(work);
        work.commit();
        done.push_back(std::string(steps[i].name));
    }
    nlohmann::json result = {{"stage", "done"}, {"action", reason}, {"steps", done}};
    // Merges the report's keys (calculated, mapping, sentiment, facts, whichever ran) into the
    // result at top level.
    result.update(report);
    if (series) {
        // Rows left unscored are scored by a further refresh, which then brings the facts up to them.
        if (report.contains("sentiment") && report["sentiment"].value("left", 0LL) > 0) {
            result["follow_up"] =
                start_refresh(m_services, payload.value("workspace", std::string()), kSeriesKind, object_id,
                              "sentiment", name, "sentiment", payload.value("linked_from", std::vector<std::string>()));
        }
    } else {
        // Reached only after every step committed; a failed step queues nothing.
        result["series"] = refresh_mapped_series(payload, object_id);
    }
    result["linked"] = refresh_readers(payload, object_id);
    job.progress(100.0, "Insights refreshed");
    job.set_result(result);
}

std::vector<RefreshStep> RefreshObject::entity_steps(const std::string &id, const std::string &name,
                                                     nlohmann::json &report) {
    // "version" comes last, so the data version is bumped only after the other steps have
    // committed.
    return {
        {"count", "Counting the records of " + name, [id](pqxx::work &work) { count_records(work, id); }},
        {"calculated", "Computing the calculated columns of " + name,
         [id, &report](pqxx::work &work) {
             const auto started = std::chrono::steady_clock::now();
             report["calculated"] = calculated_report(compute_calculated_columns(work, id), started);
         }},
        {"owners", "Mapping the owners of the records of " + name,
         [id](pqxx::work &work) { rebuild_owner_map(work, id); }},
        {"directions", "Reading which way each measure is better",
         [id](pqxx::work &work) { relevancy::infer_directions(work, id); }},
        {"version", "Publishing the new data version", [](pqxx::work &work) { ds_services::bump_data_version(work); }},
    };
}

std::vector<RefreshStep> RefreshObject::series_steps(const std::string &id, const std::string &name,
                                                     nlohmann::json &report) {
    return {
        {"count", "Counting the rows of " + name, [id](pqxx::work &work) { count_series_rows(work, id); }},
        {"calculated", "Computing the calculated columns of " + name,
         [id, &report](pqxx::work &work) {
             const auto started = std::chrono::steady_clock::now();
             report["calculated"] = calculated_report(compute_series_calculated(work, id), started);
         }},
        {"mapping", "Matching the rows of " + name + " to their records",
         [id, &report](pqxx::work &work) { report["mapping"] = match_series_records(work, id); }},
        {"sentiment", "Scoring the sentiment of " + name,
         [id, &report](pqxx::work &work) {
             // A new scorer is made on each run of this step.
             const auto scorer = sentiment_scorer();
             report["sentiment"] = score_series_sentiment(work, id, *scorer);
         }},
        {"facts", "Building the facts of " + name,
         [id, &report](pqxx::work &work) { report["facts"] = build_facts(work, id); }},
        {"version", "Publishing the new data version", [](pqxx::work &work) { ds_services::bump_data_version(work); }},
    };
}

// A new record of an entity may match rows of the time series mapped to it: each is matched again, from its
// "mapping" step, unless the chain that led here started from it (a series whose rows an entity rolls up is
// refreshed, then the entity, which must not refresh the series again). Answers the ids of the refreshes queued.
nlohmann::json RefreshObject::refresh_mapped_series(const nlohmann::json &payload, const std::string &entity_id) {
    auto chain = payload.value("linked_from", std::vector<std::string>());
    std::vector<std::pair<std::string, std::string>> mapped;
    {
        auto lease = m_services.pools.lease(database_of(m_services, payload));
        pqxx::read_transaction read(*lease);
        for (const auto &row : read.exec_params("SELECT id::text, display_name FROM series WHERE entity_id = "
                                                "$1::uuid AND NOT is_hidden ORDER BY created_at",
                                                entity_id)) {
            // A series already in the chain is left out, so the series whose refresh led to this
            // entity is not queued again.
            if (std::find(chain.begin(), chain.end(), row[0].as<std::string>()) == chain.end()) {
                mapped.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
            }
        }
    }
    // The entity joins the chain only after the lookup, so each queued series carries it and will
    // not queue this entity back.
    chain.push_back(entity_id);
    auto queued = nlohmann::json::array();
    for (const auto &[id, name] : mapped) {
        queued.push_back(start_refresh(m_services, payload.value("workspace", std::string()), kSeriesKind, id, "entity",
                                       name, "mapping", chain));
    }
    return queued;
}

// The calculated columns of entities may read this object (a linked column, a rollup over an entity or a series): they
// are computed again, from their "calculated" step. Answers the ids of the refreshes queued.
nlohmann::json RefreshObject::refresh_readers(const nlohmann::json &payload, const std::string &object_id) {
    auto chain = payload.value("linked_from", std::vector<std::string>());
    std::vector<std::pair<std::string, std::string>> due;
    {
        auto lease = m_services.pools.lease(database_of(m_services, payload));
        pqxx::read_transaction read(*lease);
        // Readers no longer in `entities` are dropped without a refresh.
        for (const auto &reader : linked_refreshes(entities_reading(read, object_id), object_id, chain)) {
            const auto found = read.exec_params("SELECT display_name FROM entities WHERE id = $1::uuid", reader);
            if (!found.empty()) {
                due.emplace_back(reader, found[0][0].as<std::string>());
            }
        }
    }
    chain.push_back(object_id);
    auto queued = nlohmann::json::array();
    for (const auto &[reader, name] : due) {
        // Reader refreshes are always entity refreshes that resume at "calculated".
        queued.push_back(start_refresh(m_services, payload.value("workspace", std::string()), "entity", reader,
                                       kLinkedReason, name, "calculated", chain));
    }
    return queued;
}

void RefreshObject::cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) {
    // Every step commits on its own; nothing half-done is left to undo.
}

// An interrupted refresh is marked failed rather than resumed here.
void RefreshObject::recover(JobRecovery &recovery) {
    recovery.mark_failed("The server stopped while it was refreshing this object; refresh it again.");
}

void count_records(pqxx::work &work, const std::string &entity_id) {
    // Locking the entity's row FOR UPDATE serializes two counts of the same entity until this
    // transaction ends.
    const auto entity = load_entity(work, entity_id, true);
    work.exec_params0(
        "UPDATE entities SET row_count = (SELECT count(*) FROM " + entity.table() + ") WHERE id = $1::uuid", entity_id);
}

int write_due_snapshots(pqxx::work &work) {
    // The period start is the week's start for 'WEEKLY' and the month's otherwise, a null
    // frequency included. An entity is due when it has no snapshot yet or its last one is before
    // that start; a monthly entity last snapshotted in an earlier month is written for the first
    // day of this one.
    const auto due =
        work.exec("SELECT id, date_trunc(CASE snapshot_frequency WHEN 'WEEKLY' THEN 'week' ELSE 'month' END, "
                  "current_date)::date::text FROM entities WHERE is_snapshot_enabled AND (last_snapshot_on IS NULL OR "
                  "last_snapshot_on < date_trunc(CASE snapshot_frequency WHEN 'WEEKLY' THEN 'week' ELSE 'month' END, "
                  "current_date)) ORDER BY created_at");
    for (const auto &row : due) {
        write_snapshot(work, load_entity(work, row[0].as<std::string>(), true), row[1].as<std::string>());
    }
    if (!due.empty()) {
        // The data version moves only when a snapshot was written.
        ds_services::bump_data_version(work);
    }
    return static_cast<int>(due.size());
}

void EntitySnapshots::run(JobContext &job) {
    auto lease = m_services.pools.lease(database_of(m_services, job.payload()));
    pqxx::work work(*lease);
    job.step("Writing the snapshots that are due");
    const auto written = write_due_snapshots(work);
    // Committed before the read below, so the stale-series query sees the snapshots just written.
    work.commit();
    // Facts of snapshot series behind their rows (written now, or by a training run) are brought up to date.
    std::vector<std::pair<std::string, std::string>> stale;
    {
        pqxx::read_transaction read(*lease);
        stale = stale_snapshot_series(read);
    }
    auto refreshes = nlohmann::json::array();
    for (const auto &[id, name] : stale) {
        // These refreshes run every step and start a new chain.
        refreshes.push_back(start_refresh(m_services, job.payload().value("workspace", std::string()), kSeriesKind, id,
                                          "snapshot", name));
    }
    job.set_result({{"snapshots", written}, {"refreshes", refreshes}});
}

void EntitySnapshots::cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) {
    // One transaction: a failed run wrote nothing.
}

void EntitySnapshots::recover(JobRecovery &recovery) {
    // No state needs rebuilding: the next run finds the same due entities.
    recovery.mark_failed("The server stopped while it was writing snapshots; the next run catches up.");
}

} // namespace vantlock::api::foundry
