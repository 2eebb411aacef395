#include "modules/foundry/sample_data.hpp"

#include "app/config.hpp"
#include "app/logging.hpp"
#include "app/services.hpp"
#include "auth/access_gate.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/sample_data_calls.hpp"
#include "modules/foundry/sample_data_load.hpp"
#include "modules/foundry/sample_data_registry.hpp"
#include "modules/foundry/sample_data_removal.hpp"
#include "tenancy/workspace_directory.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string_view>

namespace vantlock::api::foundry {

namespace {

// The state, the job and what the registry names, as GET answers them (less can_load and reason).
constexpr std::string_view kStateSelect =
    "SELECT json_build_object('state', d.state, 'job', d.job, 'loaded_at', d.loaded_at, 'accounts', d.accounts, "
    "'created', json_build_object("
    "'entities', (SELECT coalesce(json_agg(json_build_object('id', e.id, 'display_name', e.display_name, "
    "'row_count', e.row_count) ORDER BY s.made), '[]') FROM sample_objects s JOIN entities e ON e.id = s.object_id), "
    "'series', (SELECT coalesce(json_agg(json_build_object('id', r.id, 'display_name', r.display_name, "
    "'row_count', r.row_count) ORDER BY s.made), '[]') FROM sample_objects s JOIN series r ON r.id = s.object_id), "
    "'lookups', (SELECT count(*) FROM sample_lookups), 'users', (SELECT count(*) FROM sample_users)))::text "
    "FROM sample_data d";

// The folder a load generates into, relative to the data folder: one per load, so a failed load's leftovers never
// mix with the next one's files.
std::string sample_folder(const std::string &workspace, const std::string &job) {
    return "sample/" + workspace + "/" + job;
}

std::chrono::year_month_day sample_today() {
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
}

// Progress for the Job page, written when it moved by a point or says something new; a stopping server ends the
// work with `stopped`.
SampleProgress sample_reporter(JobContext &job, std::string stopped) {
    return [&job, stopped = std::move(stopped), last = -1.0, said = std::string()](double percent,
                                                                                   std::string_view message) mutable {
        if (job.stopping()) {
            throw JobFailure(stopped);
        }
        if (percent - last < 1.0 && message == said) {
            return;
        }
        last = percent;
        said = std::string(message);
        job.progress(percent, message);
    };
}

struct SampleJobTarget {
    WorkspaceRef workspace;
    long long user = 0;
};

std::optional<SampleJobTarget> sample_target(Services &services, const nlohmann::json &payload) {
    auto workspace = services.workspaces.find(payload.value("workspace", std::string()));
    if (!workspace) {
        return std::nullopt;
    }
    return SampleJobTarget{std::move(*workspace), payload.value("user", 0LL)};
}

SampleJobTarget require_sample_target(Services &services, const nlohmann::json &payload) {
    auto target = sample_target(services, payload);
    if (!target) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    return std::move(*target);
}

// Refuses to go on unless the state row still names this job in `state` (waiting for the starting request to
// commit).
void require_sample_owner(Services &services, const WorkspaceRef &workspace, const std::string &job,
                          std::string_view state) {
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    if (!sample_job_is(work, job, state)) {
        throw JobFailure("The sample data was changed by another job meanwhile; this one did nothing.");
    }
    work.commit();
}

// After a failed or interrupted job: `settle` with the state row locked, when it still names the job.
template <typename Settle>
void after_sample_failure(Services &services, const std::string &job_id, const nlohmann::json &payload,
                          std::string_view state, Settle &&settle) {
    const auto target = sample_target(services, payload);
    if (!target) {
        return;
    }
    auto lease = services.pools.lease(target->workspace.database);
    pqxx::work work(*lease);
    if (!sample_job_is(work, job_id, state)) {
        return;
    }
    settle(*target, work);
    work.commit();
}

// Removes what a failed load registered; the state then says "failed" ("loaded" when something could not be
// removed). Answers whether everything went.
bool clean_failed_load(Services &services, const std::string &job_id, const nlohmann::json &payload) {
    bool removed = true;
    after_sample_failure(
        services, job_id, payload, kSampleLoading, [&](const SampleJobTarget &target, pqxx::work &work) {
            try {
                remove_sample(CallsAsUser(services, target.workspace, target.user), [](double, std::string_view) {});
            } catch (const std::exception &error) {
                log_warn("workspace " + target.workspace.id + ": sample data of job " + job_id +
                         " could not all be removed after its load failed: " + one_line(error.what()));
            }
            removed = !read_sample_status(work).registered;
            settle_sample_state(work, kSampleFailed);
        });
    return removed;
}

void settle_failed_removal(Services &services, const std::string &job_id, const nlohmann::json &payload) {
    after_sample_failure(services, job_id, payload, kSampleRemoving,
                         [](const SampleJobTarget &, pqxx::work &work) { settle_sample_state(work, kSampleNone); });
}

// Starts a load or a removal: with the state row locked, the refusal `refuse` finds, or a job of `kind` queued for
// the caller, which `claim` writes into the state row. Answers {job}.
template <typename Claim>
nlohmann::json start_sample_job(Services &services, RequestContext &ctx, std::string_view kind, std::string label,
                                std::optional<ApiError> (*refuse)(const SampleStatus &), Claim &&claim) {
    const auto &workspace = ctx.current_workspace();
    auto lease = services.pools.lease(workspace.database);
    pqxx::work work(*lease);
    if (auto refusal = refuse(read_sample_status(work, true))) {
        throw std::move(*refusal);
    }
    const auto job =
        services.jobs.enqueue(kind, workspace.id, {{"workspace", workspace.id}, {"user", ctx.current_caller().id}},
                              {.label = std::move(label), .object = "Sample data", .object_id = ""});
    claim(work, job);
    work.commit();
    return {{"job", job}};
}

// The load also creates time series and invites the team, the removal deletes series: the route's own right
// covers entities only, so the caller must hold these too, as each of those requests would require.
void require_sample_rights(const RequestContext &ctx, std::initializer_list<std::string_view> codes) {
    for (const auto code : codes) {
        if (!ctx.current_caller().holds(code)) {
            throw missing_permission(code);
        }
    }
}

} // namespace

nlohmann::json sample_data_state(Services &services, RequestContext &ctx) {
    auto lease = services.pools.lease(ctx.current_workspace().database);
    pqxx::read_transaction read(*lease);
    const auto refusal = load_refusal(read_sample_status(read));
    auto answer = nlohmann::json::parse(read.exec1(std::string(kStateSelect))[0].as<std::string>());
    answer["can_load"] = !refusal;
    answer["reason"] = refusal ? nlohmann::json(refusal->message()) : nlohmann::json();
    return answer;
}

nlohmann::json load_sample_data(Services &services, RequestContext &ctx) {
    require_sample_rights(ctx, {"FOUNDRY_CREATE", "INVITES_CREATE"});
    return start_sample_job(services, ctx, kLoadSampleJob, "Load sample data", load_refusal,
                            [&](pqxx::work &work, const std::string &job) {
                                start_sample_load(work, job, sample_load_options(sample_today()).accounts,
                                                  sample_folder(ctx.current_workspace().id, job));
                            });
}

nlohmann::json remove_sample_data(Services &services, RequestContext &ctx) {
    require_sample_rights(ctx, {"FOUNDRY_DELETE"});
    return start_sample_job(
        services, ctx, kRemoveSampleJob, "Remove sample data", removal_refusal,
        [](pqxx::work &work, const std::string &job) { set_sample_state(work, kSampleRemoving, job); });
}

void LoadSampleData::run(JobContext &job) {
    const auto target = require_sample_target(m_services, job.payload());
    require_sample_owner(m_services, target.workspace, job.id(), kSampleLoading);
    const CallsAsUser calls(m_services, target.workspace, target.user);
    auto result = load_sample(
        calls, m_services.config.data_dir / sample_folder(target.workspace.id, job.id()),
        sample_load_options(sample_today()),
        sample_reporter(job,
                        "The server stopped before the sample data was loaded; what was made so far was removed."));
    {
        auto lease = m_services.pools.lease(target.workspace.database);
        pqxx::work work(*lease);
        mark_sample_loaded(work);
        work.commit();
    }
    job.progress(100.0, "Sample data loaded");
    job.set_result(result);
}

void LoadSampleData::cleanup_failed(const std::string &job_id, const nlohmann::json &payload) {
    clean_failed_load(m_services, job_id, payload);
}

void LoadSampleData::recover(JobRecovery &recovery) {
    bool removed = false;
    try {
        removed = clean_failed_load(m_services, recovery.id(), recovery.payload());
    } catch (const std::exception &error) {
        // The server starts all the same; what is left stays registered for "Remove sample data".
        log_warn("job " + recovery.id() +
                 ": the interrupted sample load could not be cleaned up: " + one_line(error.what()));
    }
    recovery.mark_failed(removed ? "The server stopped while the sample data was being loaded; what it had made was "
                                   "removed."
                                 : "The server stopped while the sample data was being loaded; what it had made could "
                                   "not all be removed: remove the sample data to finish.");
}

void RemoveSampleData::run(JobContext &job) {
    const auto target = require_sample_target(m_services, job.payload());
    require_sample_owner(m_services, target.workspace, job.id(), kSampleRemoving);
    const CallsAsUser calls(m_services, target.workspace, target.user);
    nlohmann::json result;
    try {
        result =
            remove_sample(calls, sample_reporter(job, "The server stopped before the sample data was removed; remove "
                                                      "it again to finish."));
    } catch (const ApiError &error) {
        throw JobFailure("Removing the sample data stopped: " + error.message());
    }
    {
        auto lease = m_services.pools.lease(target.workspace.database);
        pqxx::work work(*lease);
        settle_sample_state(work, kSampleNone);
        work.commit();
    }
    job.set_result(result);
}

void RemoveSampleData::cleanup_failed(const std::string &job_id, const nlohmann::json &payload) {
    settle_failed_removal(m_services, job_id, payload);
}

void RemoveSampleData::recover(JobRecovery &recovery) {
    try {
        settle_failed_removal(m_services, recovery.id(), recovery.payload());
    } catch (const std::exception &error) {
        log_warn("job " + recovery.id() +
                 ": the state of the interrupted sample removal could not be settled: " + one_line(error.what()));
    }
    recovery.mark_failed("The server stopped while the sample data was being removed; remove it again to finish.");
}

} // namespace vantlock::api::foundry
