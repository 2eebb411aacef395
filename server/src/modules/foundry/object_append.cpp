/*
 * Appends a file's data to an entity or a time series, either inside a request or as a queued job.
 * append_to sends Series objects to append_series_file and every other kind to append_file.
 * append_in_request records the work as an inline job: it begins the job before appending, then
 * finishes it with append_summary or fails it with the error. AppendJob::run resolves the
 * workspace from the job payload and repeats the append through append_object_file, so a failed or
 * interrupted append can run again from its stored body.
 */
#include "modules/foundry/object_append.hpp"

#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/entities.hpp"
#include "modules/foundry/series_load.hpp"
#include "tenancy/workspace_directory.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

// What the Job page shows of an append that went through.
nlohmann::json append_summary(const nlohmann::json &answer) {
    // Records counts both kinds of row, e.g. 40 inserted and 10 updated give 50; both keys must
    // hold integers or get throws.
    return {{"action", "append"},
            {"records", answer["inserted"].get<long long>() + answer["updated"].get<long long>()},
            {"inserted", answer["inserted"]},
            {"reason", answer["message"]}};
}

nlohmann::json append_to(Services &services, const WorkspaceRef &workspace, long long user, ObjectKind kind,
                         const std::string &id, const nlohmann::json &body) {
    return kind == ObjectKind::Series ? append_series_file(services, workspace, user, id, body)
                                      : append_file(services, workspace, user, id, body);
}

} // namespace

nlohmann::json append_in_request(Services &services, RequestContext &ctx, ObjectKind kind) {
    const auto &workspace = ctx.current_workspace();
    const auto user = ctx.current_caller().id;
    const auto id = std::string(ctx.param("id"));
    std::string name;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        // The object's display name is read before the job begins, so the job's label names it.
        name = load_object(read, kind, id).display_name;
    }
    // The payload keeps the request body, so a retry through AppendJob::run repeats the same
    // append.
    const auto job = services.jobs.begin_inline(
        kAppendJob, workspace.id,
        {{"workspace", workspace.id}, {"user", user}, {"object_id", id}, {"body", ctx.json()}},
        {.label = "Append data", .object = name, .object_id = id});
    try {
        auto answer = append_to(services, workspace, user, kind, id, ctx.json());
        services.jobs.finish_inline(job, append_summary(answer));
        return answer;
    } catch (const ApiError &error) {
        services.jobs.fail_inline(job, error.message());
        throw;
    } catch (const std::exception &error) {
        services.jobs.fail_inline(job, "The append failed on the server: " + one_line(error.what()));
        throw;
    }
}

nlohmann::json append_object_file(Services &services, const WorkspaceRef &workspace, long long user,
                                  const std::string &object_id, const nlohmann::json &body) {
    std::optional<DataObject> object;
    {
        auto lease = services.pools.lease(workspace.database);
        pqxx::read_transaction read(*lease);
        // The object is looked up by id alone, so callers need not know whether it is an entity or
        // a time series.
        object = find_object(read, object_id);
    }
    if (!object) {
        throw ApiError::not_found("object_missing", "There is no such entity or time series.");
    }
    return append_to(services, workspace, user, object->kind, object->id, body);
}

void AppendJob::run(JobContext &job) {
    const auto &payload = job.payload();
    const auto workspace = m_services.workspaces.find(payload.value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this job is no longer available.");
    }
    // Older payloads name the object entity_id.
    const auto object_id = payload.contains("object_id") ? payload.value("object_id", std::string())
                                                         : payload.value("entity_id", std::string());
    try {
        // A payload without a user appends as user 0.
        const auto answer = append_object_file(m_services, *workspace, payload.value("user", 0LL), object_id,
                                               payload.value("body", nlohmann::json()));
        job.set_result(append_summary(answer));
    } catch (const ApiError &error) {
        throw JobFailure(error.message());
    }
}

void AppendJob::cleanup_failed(const std::string & /*job_id*/, const nlohmann::json & /*payload*/) {
    // One transaction: a failed append wrote nothing.
}

void AppendJob::recover(JobRecovery &recovery) {
    // Recovery only marks the job failed; since retryable() is true, it can be run again from its
    // payload.
    recovery.mark_failed("The server stopped during this append; nothing of it was kept. Retry it to load the file.");
}

} // namespace vantlock::api::foundry
