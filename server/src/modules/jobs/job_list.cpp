/*
 * Serves the workspace's job endpoints: a paged, filtered list, one job shown as a table, and
 * deleting, rerunning or resuming a job. Each job is looked up in the control database's jobs
 * table together with the current workspace, so a job belonging to another workspace answers as
 * missing. Stored statuses (queued, running, done, error) are shown in the page's words (PENDING,
 * STARTED, SUCCESS, FAILURE), and the list's status filter maps them back. Rerun and resume go
 * through the job queue's run_again, whose empty answer becomes a 409.
 */
#include "modules/jobs/job_list.hpp"

#include "app/config.hpp"
#include "app/services.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/request_context.hpp"
#include "jobs/job_queue.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api::jobs {

namespace {

// The list's page size when none is asked for; larger requests are cut to kMaxPage.
constexpr long long kDefaultPage = 10;
constexpr long long kMaxPage = 100;

// The job as the Job page reads it; statuses in the words the page knows.
const std::string kJobJson =
    "json_build_object('task_id', id, 'task_name', kind, 'label', CASE WHEN label = '' THEN kind ELSE label END, "
    "'object', object, 'status', CASE status WHEN 'queued' THEN 'PENDING' WHEN 'running' THEN 'STARTED' "
    "WHEN 'done' THEN 'SUCCESS' ELSE 'FAILURE' END, 'result', coalesce(result::text, 'null'), 'error', error, "
    "'progress', CASE WHEN progress IS NULL AND jsonb_array_length(steps) = 0 THEN NULL ELSE json_build_object("
    "'percent', progress->'percent', 'message', coalesce(progress->>'message', steps->-1->>'message')) END, "
    "'date_created', created_at, 'date_done', finished_at, "
    "'duration_s', extract(epoch FROM finished_at - coalesce(started_at, created_at)), "
    "'retryable', retryable AND status IN ('done', 'error'))";

std::string control(Services &services) {
    return services.config.control_database;
}

// An absent or empty parameter gives the fallback, and text that is not a whole number gives a
// 400. A value above max is clamped rather than refused, so limit=500 gives 100.
long long number_query(RequestContext &ctx, std::string_view name, long long fallback, long long max) {
    const auto given = ctx.query.get(name);
    if (!given || given->empty()) {
        return fallback;
    }
    const auto parsed = parse_unsigned(*given);
    if (!parsed) {
        throw ApiError(400, "invalid_query", std::string(name) + " must be a whole number.");
    }
    return static_cast<long long>(std::min<unsigned long long>(*parsed, static_cast<unsigned long long>(max)));
}

// "PENDING,STARTED", "FAILURE", "SUCCESS": the stored statuses they stand for.
std::vector<std::string> statuses(std::string_view filter) {
    std::vector<std::string> stored;
    std::size_t at = 0;
    // Using <= also visits the word after the last comma. For "PENDING,STARTED", at goes 0, then
    // 8, then 16, which ends the loop. Empty words, as in an empty filter or a trailing comma, are
    // skipped, and an empty result means no status filter.
    while (at <= filter.size()) {
        const auto end = std::min(filter.find(',', at), filter.size());
        const auto word = trim(filter.substr(at, end - at));
        if (word == "PENDING") {
            stored.emplace_back("queued");
        } else if (word == "STARTED") {
            stored.emplace_back("running");
        } else if (word == "SUCCESS") {
            stored.emplace_back("done");
        } else if (word == "FAILURE") {
            stored.emplace_back("error");
        } else if (!word.empty()) {
            throw ApiError(400, "invalid_query", "status takes PENDING, STARTED, SUCCESS or FAILURE.");
        }
        at = end + 1;
    }
    return stored;
}

// Builds a text[] literal such as {queued,running}. An empty list gives {}, whose cardinality of 0
// turns the status condition off.
std::string pg_array(const std::vector<std::string> &words) {
    std::string out = "{";
    for (const auto &word : words) {
        out += (out.size() > 1 ? "," : "") + word; // plain lowercase words: nothing to quote
    }
    return out + "}";
}

} // namespace

nlohmann::json list_jobs(Services &services, RequestContext &ctx) {
    const auto offset = number_query(ctx, "offset", 0, 1000000);
    // limit=0 still returns one row.
    const auto limit = std::max(1LL, number_query(ctx, "limit", kDefaultPage, kMaxPage));
    const auto search = std::string(trim(ctx.query.get("search").value_or("")));
    const auto ordering = ctx.query.get("ordering").value_or("-date_created");
    if (ordering != "-date_created" && ordering != "date_created") {
        throw ApiError(400, "invalid_query", "ordering takes date_created or -date_created.");
    }
    const auto wanted = statuses(ctx.query.get("status").value_or(""));
    // An empty search matches every job; otherwise it is a case-insensitive substring match over
    // label, object and kind joined by spaces.
    const std::string where = "workspace = $1 AND ($2 = '' OR strpos(lower(label || ' ' || object || ' ' || kind), "
                              "lower($2)) > 0) AND (cardinality($3::text[]) = 0 OR status = ANY($3::text[]))";
    auto lease = services.pools.lease(control(services));
    pqxx::read_transaction read(*lease);
    const auto &workspace = ctx.current_workspace().id;
    // The total uses the same filter without paging, so the page can show how many jobs match in
    // all.
    const auto count =
        read.exec_params1("SELECT count(*) FROM jobs WHERE " + where, workspace, search, pg_array(wanted))[0]
            .as<long long>();
    auto results = nlohmann::json::array();
    const auto direction = ordering == "date_created" ? " ASC" : " DESC";
    // Rows with equal created_at are ordered by id in the same direction, so the order is the same
    // on every request and pages neither repeat nor skip rows.
    for (const auto &row :
         read.exec_params("SELECT " + kJobJson + "::text FROM jobs WHERE " + where + " ORDER BY created_at" +
                              direction + ", id" + direction + " LIMIT $4 OFFSET $5",
                          workspace, search, pg_array(wanted), limit, offset)) {
        // The database builds each job's JSON, which is read back as text and parsed into the
        // response array.
        results.push_back(nlohmann::json::parse(row[0].as<std::string>()));
    }
    return {{"count", count}, {"results", results}};
}

nlohmann::json job_record(Services &services, RequestContext &ctx) {
    const auto id = std::string(ctx.param("id"));
    // A malformed id answers 404 like an unknown one and never reaches the ::uuid cast, which
    // would fail on it.
    if (!looks_like_uuid(id)) {
        throw ApiError::not_found("job_missing", "There is no such job.");
    }
    auto lease = services.pools.lease(control(services));
    pqxx::read_transaction read(*lease);
    // Gives one row of four cells: the id, the page's status, the result pretty-printed, and a
    // trace. The trace has one line per step in step order, each stamped with the job's creation
    // time, followed by the error on its own line.
    const auto rows = read.exec_params(
        "SELECT id::text, CASE status WHEN 'queued' THEN 'PENDING' WHEN 'running' THEN 'STARTED' WHEN 'done' THEN "
        "'SUCCESS' ELSE 'FAILURE' END, coalesce(jsonb_pretty(result), 'null'), "
        "(SELECT string_agg(to_char(created_at, 'YYYY-MM-DD HH24:MI:SS') || '  ' || (s->>'message'), E'\\n' ORDER BY "
        "n) FROM jsonb_array_elements(steps) WITH ORDINALITY AS t(s, n)) || coalesce(E'\\n' || error, '') "
        "FROM jobs WHERE id = $1::uuid AND workspace = $2",
        id, ctx.current_workspace().id);
    if (rows.empty()) {
        throw ApiError::not_found("job_missing", "There is no such job.");
    }
    auto cells = nlohmann::json::array();
    for (const auto &field : rows[0]) {
        // NULL cells are sent as empty text.
        cells.push_back({{"text", field.is_null() ? "" : field.as<std::string>()}});
    }
    return {{"headers", {"task_id", "status", "result", "traceback"}}, {"rows", {cells}}};
}

nlohmann::json delete_job(Services &services, RequestContext &ctx) {
    const auto id = std::string(ctx.param("id"));
    if (!looks_like_uuid(id)) {
        throw ApiError::not_found("job_missing", "There is no such job.");
    }
    auto lease = services.pools.lease(control(services));
    pqxx::work work(*lease);
    // FOR UPDATE locks the row, so its status cannot change between this check and the delete.
    const auto rows = work.exec_params("SELECT status FROM jobs WHERE id = $1::uuid AND workspace = $2 FOR UPDATE", id,
                                       ctx.current_workspace().id);
    if (rows.empty()) {
        throw ApiError::not_found("job_missing", "There is no such job.");
    }
    const auto status = rows[0][0].as<std::string>();
    if (status == "queued" || status == "running") {
        throw ApiError(409, "job_running", "A job that is still running can't be deleted; wait for it to end.");
    }
    // Matching on id alone is enough here, because the locked row has already been matched to this
    // workspace.
    work.exec_params0("DELETE FROM jobs WHERE id = $1::uuid", id);
    work.commit();
    return {{"message", "Job deleted."}};
}

nlohmann::json retry_job(Services &services, RequestContext &ctx) {
    // An empty answer from run_again means the job cannot run again. The new job's id is returned.
    const auto again = services.jobs.run_again(ctx.param("id"), ctx.current_workspace().id);
    if (!again) {
        throw ApiError(409, "not_retryable",
                       "This job can't run again: it is still running, or it was not a job "
                       "that can be repeated.");
    }
    return {{"task_id", *again}};
}

nlohmann::json resume_job(Services &services, RequestContext &ctx) {
    const auto id = std::string(ctx.param("id"));
    if (!looks_like_uuid(id)) {
        throw ApiError::not_found("job_missing", "There is no such job.");
    }
    std::string stage;
    {
        auto lease = services.pools.lease(control(services));
        pqxx::read_transaction read(*lease);
        const auto rows = read.exec_params("SELECT status, kind, coalesce(result->>'stage', '') FROM jobs WHERE id = "
                                           "$1::uuid AND workspace = $2",
                                           id, ctx.current_workspace().id);
        if (rows.empty()) {
            throw ApiError::not_found("job_missing", "There is no such job.");
        }
        stage = rows[0][2].as<std::string>();
        // Only a failed job of a kind starting with pipeline.refresh_, whose result records a
        // stage past "start", can be resumed. That stage is handed to run_again as resume_from.
        if (rows[0][0].as<std::string>() != "error" || stage.empty() || stage == "start" ||
            !rows[0][1].as<std::string>().starts_with("pipeline.refresh_")) {
            throw ApiError(409, "not_resumable", "Only a failed refresh that got past its start can be resumed.");
        }
    }
    const auto again = services.jobs.run_again(id, ctx.current_workspace().id, {{"resume_from", stage}});
    if (!again) {
        throw ApiError(409, "not_resumable", "This job can't run again.");
    }
    // The stage that the new run resumes from is also sent back as its label.
    return {{"task_id", *again}, {"label", stage}};
}

} // namespace vantlock::api::jobs
