/*
 * Runs background jobs kept as rows of a jobs table in the control database. enqueue inserts a
 * queued row and wakes a worker; each worker thread claims the oldest queued row, runs the
 * registered JobKind with a JobContext that records steps, progress and the result on that row,
 * and end marks it done or failed. begin_inline, finish_inline and fail_inline record work that
 * runs outside the workers. recover_interrupted settles every row still "running", so it belongs
 * before start, and stop joins the workers. A counter under m_mutex together with m_wake lets idle
 * workers sleep until a new job or a timeout.
 */
#include "jobs/job_queue.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api {

namespace {

// The longest an idle worker waits before claiming again, which also picks up rows that another
// process inserted.
constexpr auto kIdlePoll = std::chrono::seconds(2);

} // namespace

JobContext::JobContext(PoolSet &pools, std::string control_database, std::string id, const nlohmann::json &payload,
                       const std::atomic<bool> &stopping)
    : m_pools(pools), m_control_database(std::move(control_database)), m_id(std::move(id)), m_payload(payload),
      m_stopping(stopping) {}

void JobContext::step(std::string_view message) {
    // Each step takes its own lease and commits at once, so readers see it while the job still
    // runs; a database error here throws into the kind's run.
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    work.exec_params0("UPDATE jobs SET steps = steps || jsonb_build_array(jsonb_build_object('message', $2::text)) "
                      "WHERE id = $1::uuid",
                      m_id, std::string(message));
    work.commit();
    log_info("job " + m_id + ": " + std::string(message));
}

void JobContext::set_result(const nlohmann::json &result) {
    // The copy in memory is set first, so run can still store the final result even when this
    // update fails.
    m_result = std::make_shared<nlohmann::json>(result);
    try {
        auto lease = m_pools.lease(m_control_database);
        pqxx::work work(*lease);
        work.exec_params0("UPDATE jobs SET result = $2::jsonb WHERE id = $1::uuid", m_id,
                          result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        work.commit();
    } catch (const std::exception &error) {
        // The job goes on; storing its final result says whether it can be kept at all.
        log_warn("job " + m_id + ": its result so far could not be stored: " + one_line(error.what()));
    }
}

void JobContext::progress(double percent, std::string_view message) {
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    work.exec_params0("UPDATE jobs SET progress = jsonb_build_object('percent', $2::float8, 'message', $3::text) "
                      "WHERE id = $1::uuid",
                      m_id, std::clamp(percent, 0.0, 100.0), std::string(message));
    work.commit();
}

void JobRecovery::mark_done(const nlohmann::json &result) {
    m_result = std::make_shared<nlohmann::json>(result);
}

void JobRecovery::mark_failed(std::string error) {
    // A failure drops any result that mark_done gave before, so the later call wins.
    m_result.reset();
    m_error = std::move(error);
}

struct JobQueue::Claimed {
    std::string id;
    std::string kind;
    nlohmann::json payload;
};

JobQueue::JobQueue(PoolSet &pools, std::string control_database, int workers)
    : m_pools(pools), m_control_database(std::move(control_database)), m_worker_count(std::max(1, workers)) {}

JobQueue::~JobQueue() {
    stop();
}

void JobQueue::register_kind(std::string name, std::unique_ptr<JobKind> kind) {
    // Registering a name again replaces the earlier kind.
    m_kinds[std::move(name)] = std::move(kind);
}

bool JobQueue::kind_retryable(std::string_view kind) const {
    const auto found = m_kinds.find(kind);
    // An unknown kind counts as not retryable.
    return found != m_kinds.end() && found->second->retryable();
}

std::string JobQueue::enqueue(std::string_view kind, const std::optional<std::string> &workspace,
                              const nlohmann::json &payload, const JobLabel &label) {
    std::string id;
    {
        auto lease = m_pools.lease(m_control_database);
        pqxx::work work(*lease);
        // retryable is fixed here from the kind's setting; end and recovery read this stored
        // column to decide whether the payload is kept. nullif turns an empty object_id into NULL.
        const auto row = work.exec_params1(
            "INSERT INTO jobs (kind, workspace, payload, label, object, object_id, retryable) VALUES ($1, $2, "
            "$3::jsonb, $4, $5, nullif($6, ''), $7) RETURNING id::text",
            std::string(kind), workspace, payload.dump(), label.label, label.object, label.object_id,
            kind_retryable(kind));
        id = row[0].as<std::string>();
        work.commit();
    }
    {
        // The counter changes under the mutex so that a worker whose claim found nothing before
        // this insert sees a new value and does not sleep through the job.
        const std::lock_guard lock(m_mutex);
        ++m_enqueued;
    }
    m_wake.notify_one();
    return id;
}

std::string JobQueue::begin_inline(std::string_view kind, const std::string &workspace, const nlohmann::json &payload,
                                   const JobLabel &label) {
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    // The row is created already "running" with one attempt, so no worker claims it. The caller
    // must end it with finish_inline or fail_inline; a row left open is treated as interrupted at
    // the next recover_interrupted.
    const auto row = work.exec_params1(
        "INSERT INTO jobs (kind, workspace, payload, label, object, object_id, retryable, status, started_at, "
        "attempts) VALUES ($1, $2, $3::jsonb, $4, $5, nullif($6, ''), $7, 'running', now(), 1) RETURNING id::text",
        std::string(kind), workspace, payload.dump(), label.label, label.object, label.object_id, kind_retryable(kind));
    work.commit();
    return row[0].as<std::string>();
}

void JobQueue::finish_inline(const std::string &id, const nlohmann::json &result) {
    // The empty kind only shortens the log line in end.
    end(id, "", result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), std::nullopt);
}

void JobQueue::fail_inline(const std::string &id, const std::string &error) {
    end(id, "", std::nullopt, error);
}

// Ends a job: done with its result, or failed with its error (keeping the result it reported so far). The
// input of a job that cannot run again is dropped.
void JobQueue::end(const std::string &id, std::string_view kind, const std::optional<std::string> &result,
                   const std::optional<std::string> &error) {
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    // coalesce keeps the stored result when $2 is NULL, as on failure; a job that cannot run again
    // loses its payload, since run_again never reads it.
    work.exec_params0("UPDATE jobs SET status = CASE WHEN $3::text IS NULL THEN 'done' ELSE 'error' END, "
                      "result = coalesce($2::jsonb, result), error = $3, "
                      "payload = CASE WHEN retryable THEN payload ELSE '{}'::jsonb END, finished_at = now() "
                      "WHERE id = $1::uuid",
                      id, result, error);
    work.commit();
    if (error) {
        log_warn("job " + id + (kind.empty() ? "" : " (" + std::string(kind) + ")") +
                 " ended with an error: " + *error);
    }
}

std::optional<std::string> JobQueue::run_again(std::string_view id, std::string_view workspace,
                                               const nlohmann::json &overrides) {
    // A malformed id is refused before the query, where the $1::uuid cast would raise a database
    // error.
    if (!looks_like_uuid(id)) {
        return std::nullopt;
    }
    std::string kind;
    nlohmann::json payload;
    JobLabel label;
    {
        auto lease = m_pools.lease(m_control_database);
        pqxx::read_transaction read(*lease);
        // Only finished, retryable jobs of the same workspace can run again; anything else gives
        // nullopt, the same as an unknown id.
        const auto rows = read.exec_params(
            "SELECT kind, payload::text, label, object, coalesce(object_id, '') FROM jobs WHERE id = $1::uuid AND "
            "workspace = $2 AND retryable AND status IN ('done', 'error')",
            std::string(id), std::string(workspace));
        if (rows.empty()) {
            return std::nullopt;
        }
        kind = rows[0][0].as<std::string>();
        payload = nlohmann::json::parse(rows[0][1].as<std::string>());
        label = {rows[0][2].as<std::string>(), rows[0][3].as<std::string>(), rows[0][4].as<std::string>()};
    }
    if (overrides.is_object()) {
        // update replaces top-level keys only: payload {"a":1,"b":2} with overrides {"b":3} gives
        // {"a":1,"b":3}. Overrides that are not an object are ignored.
        payload.update(overrides);
    }
    // The run becomes a new row with a new id; the old row stays as it was.
    return enqueue(kind, std::string(workspace), payload, label);
}

std::optional<std::string> JobQueue::describe(std::string_view id, std::string_view kind) {
    if (!looks_like_uuid(id)) {
        return std::nullopt;
    }
    auto lease = m_pools.lease(m_control_database);
    pqxx::read_transaction read(*lease);
    // A queued job is reported as "running", so callers see only running, done and error.
    const auto rows = read.exec_params("SELECT json_build_object("
                                       "  'job_id', id,"
                                       "  'status', CASE status WHEN 'queued' THEN 'running' ELSE status END,"
                                       "  'steps', steps,"
                                       "  'result', result,"
                                       "  'error', error)::text "
                                       "FROM jobs WHERE id = $1::uuid AND kind = $2",
                                       std::string(id), std::string(kind));
    if (rows.empty()) {
        return std::nullopt;
    }
    return rows[0][0].as<std::string>();
}

std::optional<JobState> JobQueue::state(std::string_view id, std::string_view kind, std::string_view workspace) {
    if (!looks_like_uuid(id)) {
        return std::nullopt;
    }
    auto lease = m_pools.lease(m_control_database);
    pqxx::read_transaction read(*lease);
    // A missing result or error comes back as "".
    const auto rows = read.exec_params("SELECT status, coalesce(result::text, ''), coalesce(error, '') FROM jobs "
                                       "WHERE id = $1::uuid AND kind = $2 AND workspace = $3",
                                       std::string(id), std::string(kind), std::string(workspace));
    if (rows.empty()) {
        return std::nullopt;
    }
    return JobState{rows[0][0].as<std::string>(), rows[0][1].as<std::string>(), rows[0][2].as<std::string>()};
}

std::int64_t JobQueue::active_jobs(std::string_view workspace) {
    auto lease = m_pools.lease(m_control_database);
    // Asked with every data-version poll: one prepared statement, no transaction around it.
    lease->prepare("active_jobs", "SELECT count(*) FROM jobs WHERE workspace = $1 AND status IN ('queued', 'running')");
    pqxx::nontransaction read(*lease);
    return read.exec_prepared1("active_jobs", std::string(workspace))[0].as<std::int64_t>();
}

void JobQueue::recover_interrupted() {
    struct Interrupted {
        std::string id;
        std::string kind;
        nlohmann::json payload;
    };
    std::vector<Interrupted> interrupted;
    {
        auto lease = m_pools.lease(m_control_database);
        pqxx::read_transaction read(*lease);
        // All rows are read and the transaction closed first; each row is then settled in its own
        // transaction, in the order the jobs had started.
        for (const auto &row : read.exec("SELECT id::text, kind, payload::text FROM jobs WHERE status = 'running' "
                                         "ORDER BY started_at")) {
            interrupted.push_back(
                {row[0].as<std::string>(), row[1].as<std::string>(), nlohmann::json::parse(row[2].as<std::string>())});
        }
    }
    for (const auto &job : interrupted) {
        JobRecovery recovery(job.id, job.payload);
        // A kind that is not registered gets no recover call; its row is still settled below from
        // the untouched recovery.
        if (auto kind = m_kinds.find(job.kind); kind != m_kinds.end()) {
            kind->second->recover(recovery);
        }
        auto lease = m_pools.lease(m_control_database);
        pqxx::work work(*lease);
        if (recovery.done()) {
            work.exec_params0("UPDATE jobs SET status = 'done', result = $2::jsonb, payload = CASE WHEN retryable THEN "
                              "payload ELSE '{}'::jsonb END, finished_at = now() WHERE id = $1::uuid",
                              job.id, recovery.result()->dump());
            log_info("job " + job.id + " (" + job.kind + ") had finished its work before the restart");
        } else {
            work.exec_params0("UPDATE jobs SET status = 'error', error = $2, payload = CASE WHEN retryable THEN "
                              "payload ELSE '{}'::jsonb END, finished_at = now() WHERE id = $1::uuid",
                              job.id, recovery.error());
            log_warn("job " + job.id + " (" + job.kind + ") was interrupted by a restart: " + recovery.error());
        }
        work.commit();
    }
    // Each registered kind gets after_recovery once all rows are settled, even when none was
    // interrupted.
    for (auto &[name, kind] : m_kinds) {
        kind->after_recovery();
    }
}

std::int64_t JobQueue::prune_finished(std::chrono::hours age) {
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    const auto removed = work.exec_params("DELETE FROM jobs WHERE status IN ('done', 'error') "
                                          "AND finished_at < now() - make_interval(hours => $1)",
                                          static_cast<int>(age.count()));
    work.commit();
    return static_cast<std::int64_t>(removed.affected_rows());
}

void JobQueue::start() {
    for (int i = 0; i < m_worker_count; ++i) {
        // Workers capture this, so stop, which the destructor also calls, must join them before
        // the queue is destroyed.
        m_workers.emplace_back([this] { work(); });
    }
}

void JobQueue::stop() {
    {
        const std::lock_guard lock(m_mutex);
        // Setting the flag under the mutex means a worker between its predicate check and its wait
        // cannot miss it.
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto &worker : m_workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    // Cleared so that a second stop, such as the one in the destructor, has nothing left to join.
    m_workers.clear();
}

void JobQueue::work() {
    while (!m_stopping) {
        std::uint64_t seen = 0;
        {
            const std::lock_guard lock(m_mutex);
            // The count is read before the claim: an enqueue during a claim that finds nothing
            // changes m_enqueued, and the wait below returns at once.
            seen = m_enqueued;
        }
        std::optional<Claimed> job;
        try {
            job = claim();
        } catch (const std::exception &error) {
            // A failed claim is logged and the worker waits as if idle, trying again after at most
            // kIdlePoll.
            log_error("job queue: could not claim a job: " + one_line(error.what()));
        }
        if (job) {
            run(*job);
            // After a job the worker claims again at once, without waiting.
            continue;
        }
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, kIdlePoll, [&] { return m_stopping || m_enqueued != seen; });
    }
}

std::optional<JobQueue::Claimed> JobQueue::claim() {
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    // FOR UPDATE SKIP LOCKED lets several workers, and several server processes, claim at the same
    // time without taking the same row; equal created_at values are ordered by id.
    const auto rows = work.exec("UPDATE jobs SET status = 'running', started_at = now(), attempts = attempts + 1 "
                                "WHERE id = (SELECT id FROM jobs WHERE status = 'queued' ORDER BY created_at, id "
                                "            FOR UPDATE SKIP LOCKED LIMIT 1) "
                                "RETURNING id::text, kind, payload::text");
    work.commit();
    if (rows.empty()) {
        return std::nullopt;
    }
    return Claimed{rows[0][0].as<std::string>(), rows[0][1].as<std::string>(),
                   nlohmann::json::parse(rows[0][2].as<std::string>())};
}

void JobQueue::run(Claimed &job) {
    // The context shares m_stopping, so a running kind can notice that the queue is stopping.
    JobContext context(m_pools, m_control_database, job.id, job.payload, m_stopping);
    std::string error;
    const auto kind = m_kinds.find(job.kind);
    if (kind == m_kinds.end()) {
        error = "This server does not know jobs of the kind " + job.kind + ".";
    } else {
        try {
            kind->second->run(context);
        } catch (const JobFailure &failure) {
            // A JobFailure message is stored as it stands; any other exception is logged and
            // stored with a prefix.
            error = failure.what();
        } catch (const std::exception &failure) {
            log_error("job " + job.id + " (" + job.kind + ") failed: " + one_line(failure.what()));
            error = "The job failed on the server: " + one_line(failure.what());
        }
        if (!error.empty()) {
            try {
                // Cleanup runs only for a known kind that failed; its own failure is logged and
                // leaves the stored error unchanged.
                kind->second->cleanup_failed(job.id, job.payload);
            } catch (const std::exception &failure) {
                log_error("job " + job.id + ": cleanup after the failure failed too: " + one_line(failure.what()));
            }
        }
    }
    if (error.empty()) {
        try {
            const auto result = context.result() != nullptr
                                    ? context.result()->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                    : std::string("{}");
            end(job.id, job.kind, result, std::nullopt);
            return;
        } catch (const std::exception &failure) {
            // The work is done but nobody could learn its outcome: that is a failure, never a job that runs on.
            log_error("job " + job.id + " (" + job.kind +
                      "): its result could not be stored: " + one_line(failure.what()));
            error = "The job finished, but its result could not be stored: " + one_line(failure.what());
        }
    }
    // A lost connection gets a few tries; only a database that stays away leaves the row "running", and the
    // next start then recovers it like any interrupted job.
    for (int attempt = 1;; ++attempt) {
        try {
            end(job.id, job.kind, std::nullopt, error);
            return;
        } catch (const std::exception &failure) {
            log_error("job " + job.id + ": could not record its failure (try " + std::to_string(attempt) +
                      "): " + one_line(failure.what()));
            if (attempt == 3) {
                return;
            }
            // Waits 200 ms after the first failed try and 400 ms after the second; the third
            // failure gives up and leaves the row "running".
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        }
    }
}

} // namespace vantlock::api
