/*
 * Starts and reports a background job that suggests tags and a primary key for a stored file's
 * columns. start_column_mapping checks that the file exists, then enqueues a kMapColumnsJob whose
 * payload holds the workspace and file id. ColumnMapping::run later reads that payload, loads the
 * file record and stores the suggestions as the job result. column_mapping_state reads the job
 * back and turns its status and result into the answer's fixed set of keys. configured_ai_provider
 * returns nullopt, so every result here comes from the Smart Tag rules, with kRulesNote as its
 * note.
 */
#include "modules/foundry/map_with_ai.hpp"

#include "app/logging.hpp"
#include "app/services.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/request_context.hpp"
#include "modules/foundry/column_tags.hpp"
#include "modules/foundry/file_store.hpp"
#include "tenancy/workspace_directory.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::foundry {

namespace {

constexpr std::string_view kRulesNote = "No AI provider is configured; tags came from the Smart Tag rules.";

} // namespace

std::optional<std::string> configured_ai_provider(pqxx::transaction_base & /*tx*/) {
    return std::nullopt;
}

nlohmann::json start_column_mapping(Services &services, RequestContext &ctx) {
    const auto &body = require_object(ctx.json());
    FieldErrors errors;
    const auto file_id = text_field(body, "file_id", "The file", 64, errors);
    // An empty id gets the upload hint; errors.check() below then stops the request with every
    // collected field error.
    if (file_id.empty()) {
        errors.add("file_id", "Upload a file first: its columns are what gets mapped.");
    }
    errors.check();
    const auto &workspace = ctx.current_workspace();
    {
        // The lease lives only in this block, so the connection is released before the job is
        // enqueued.
        auto lease = services.pools.lease(workspace.database);
        pqxx::nontransaction read(*lease);
        stored_file_record(read, file_id); // 404 now rather than a failed task later
    }
    const auto task =
        services.jobs.enqueue(kMapColumnsJob, workspace.id, {{"workspace", workspace.id}, {"file_id", file_id}});
    log_info("workspace " + workspace.id + ": columns of file " + file_id + " queued for mapping as job " + task);
    return {{"task_id", task}};
}

nlohmann::json column_mapping_state(Services &services, RequestContext &ctx) {
    const auto task = std::string(ctx.param("task"));
    // The lookup also filters on job kind and the caller's workspace, so a task of another kind or
    // workspace counts as missing.
    const auto state = services.jobs.state(task, kMapColumnsJob, ctx.current_workspace().id);
    if (!state) {
        throw ApiError::not_found("task_missing", "There is no column mapping task with this id.");
    }
    // Every key starts as null, so clients get the same set of keys whatever the status.
    nlohmann::json answer = {{"task_id", task},   {"columns", nullptr}, {"primary_key", nullptr},
                             {"source", nullptr}, {"note", nullptr},    {"error", nullptr}};
    if (state->status == "queued") {
        answer["status"] = "PENDING";
    } else if (state->status == "running") {
        answer["status"] = "STARTED";
    } else if (state->status == "done") {
        answer["status"] = "SUCCESS";
        // An empty stored result is parsed as {}, so a finished job without a result answers
        // SUCCESS with null columns and key.
        const auto result = nlohmann::json::parse(state->result.empty() ? "{}" : state->result);
        for (const auto *key : {"columns", "primary_key", "source", "note"}) {
            answer[key] = result.value(key, nlohmann::json());
        }
    } else {
        answer["status"] = "FAILURE";
        answer["error"] = state->error;
    }
    return answer;
}

void ColumnMapping::run(JobContext &job) {
    const auto &payload = job.payload();
    // A payload without a workspace looks up an empty id, which fails the job here.
    const auto workspace = m_services.workspaces.find(payload.value("workspace", std::string()));
    if (!workspace) {
        throw JobFailure("The workspace of this task is not available any more.");
    }
    const auto file_id = payload.value("file_id", std::string());
    auto lease = m_services.pools.lease(workspace->database);
    pqxx::read_transaction read(*lease);
    nlohmann::json record;
    try {
        record = stored_file_record(read, file_id);
    } catch (const ApiError &) {
        throw JobFailure("The uploaded file is gone; upload it again.");
    }
    // A provider is asked here once the provider layer exists; the rules' answer stays the fallback for when it
    // fails, and until then it is the only answer.
    const auto provider = configured_ai_provider(read);
    // With the provider always nullopt, the note is always kRulesNote.
    const auto note = provider
                          ? "The AI provider " + *provider + " could not be asked; tags came from the Smart Tag rules."
                          : std::string(kRulesNote);
    job.step("Tagging the columns with the Smart Tag rules");
    // Only the first key suggestion is reported; with none, primary_key is null.
    const auto keys = stored_file_primary_keys(record);
    job.set_result({{"columns", stored_file_column_tags(read, record)},
                    {"primary_key", keys.empty() ? nlohmann::json() : nlohmann::json(keys.front())},
                    {"source", "rules"},
                    {"note", note}});
}

// An interrupted mapping is failed, not run again; the user starts a new one.
void ColumnMapping::recover(JobRecovery &recovery) {
    recovery.mark_failed("The server stopped while it was mapping the columns; try Map with AI again.");
}

} // namespace vantlock::api::foundry
