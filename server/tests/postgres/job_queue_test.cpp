// The job queue on a migrated control database of its own.
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "jobs/job_queue.hpp"
#include "jobs/scheduler.hpp"
#include "support/pg_cluster.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char *kDatabase = "t_jobs_control";

// Tests read these lists while the queue is started, so both the job hooks that append to them and
// the assertions that read them lock mutex first.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> cleaned;
    std::vector<std::string> recovered;
};

// Behaves by the payload's "action": "refuse" throws JobFailure after one step, "crash" throws a
// std::runtime_error after one step, "unstorable" sets a result the database cannot hold after two
// steps, and any other or missing action echoes the payload's "value" after two steps.
class ScriptedJob final : public JobKind {
public:
    explicit ScriptedJob(Journal &journal) : m_journal(journal) {}

    void run(JobContext &job) override {
        // value() with a default yields "" when the key is absent, so a payload without "action"
        // takes the normal path.
        const auto action = job.payload().value("action", "");
        job.step("first step");
        // The refused job's stored error is this text unchanged; the crash below is stored with a
        // server prefix, as the failure test checks.
        if (action == "refuse") {
            throw JobFailure("The input was refused.");
        }
        if (action == "crash") {
            throw std::runtime_error("index out of range");
        }
        job.step("second step");
        if (action == "unstorable") {
            // jsonb has no place for a NUL character: the result cannot be written.
            job.set_result({{"echo", std::string("a\0b", 3)}});
            return;
        }
        job.set_result({{"echo", job.payload().value("value", "")}});
    }

    // Only the id is recorded; the failure test expects both the refused and the crashed id here,
    // so cleanup follows a JobFailure and any other exception alike.
    void cleanup_failed(const std::string &job_id, const nlohmann::json & /*payload*/) override {
        const std::lock_guard lock(m_journal.mutex);
        m_journal.cleaned.push_back(job_id);
    }

    // Every job of this kind handed to recovery is journaled, but only action "finished" is marked
    // done; the recovery test sees the others end as "error".
    void recover(JobRecovery &recovery) override {
        {
            // The lock is scoped to the push so that mark_done below runs without holding the
            // journal mutex.
            const std::lock_guard lock(m_journal.mutex);
            m_journal.recovered.push_back(recovery.id());
        }
        if (recovery.payload().value("action", "") == "finished") {
            recovery.mark_done({{"echo", "recovered"}});
        }
    }

private:
    // The journal must outlive the queue that calls these hooks; the fixture declares journal
    // before queue, so the queue is destroyed first.
    Journal &m_journal;
};

class JobQueueTest : public ::testing::Test {
protected:
    // Runs once per suite: CREATE DATABASE cannot run inside a transaction block in PostgreSQL,
    // hence the nontransaction, and it fails if the name already exists; the control migrations
    // are then applied to the new database.
    static void SetUpTestSuite() {
        {
            auto admin = TestCluster::shared().connect();
            std::string create = "CREATE DATABASE ";
            create.append(kDatabase);
            pqxx::nontransaction(*admin).exec0(create);
        }
        auto connection = TestCluster::shared().connect(kDatabase);
        migrate(*connection, control_migrations(), "control database");
    }

    // gtest builds a fresh fixture per test, so each test gets an empty journal, empty jobs and
    // schedules tables, and new pools and queue.
    void SetUp() override {
        auto connection = TestCluster::shared().connect(kDatabase);
        pqxx::nontransaction(*connection).exec0("DELETE FROM jobs");
        pqxx::nontransaction(*connection).exec0("DELETE FROM schedules");
        DatabaseSettings settings;
        settings.port = TestCluster::shared().port();
        settings.password = TestCluster::shared().password();
        pools = std::make_unique<PoolSet>(settings, 4);
        queue = std::make_unique<JobQueue>(*pools, kDatabase, 2);
        // Only "test.scripted" is registered; rows of any other kind, such as "retired.kind" in
        // the recovery test, have no handler.
        queue->register_kind("test.scripted", std::make_unique<ScriptedJob>(journal));
    }

    // The queue is built on *pools, so it is released before them.
    void TearDown() override {
        queue.reset();
        pools.reset();
    }

    // Polls up to 500 times, 20 ms apart (about 10 s plus query time); returns null when the job
    // is not visible under this kind or still "running" at the end, and otherwise the first
    // description whose status is not "running".
    nlohmann::json wait_done(const std::string &id) {
        for (int i = 0; i < 500; ++i) {
            const auto text = queue->describe(id, "test.scripted");
            if (!text) {
                return nullptr;
            }
            auto job = nlohmann::json::parse(*text);
            if (job["status"] != "running") {
                return job;
            }
            std::this_thread::sleep_for(20ms);
        }
        return nullptr;
    }

    // Writes a row straight into the table as "running" with started_at set, bypassing the queue,
    // as if an earlier process had stopped mid-job; the id comes back as text, the form describe
    // takes.
    std::string insert_running(const std::string &kind, const nlohmann::json &payload) {
        auto connection = TestCluster::shared().connect(kDatabase);
        pqxx::work work(*connection);
        const auto id = work.exec_params1("INSERT INTO jobs (kind, status, started_at, payload) "
                                          "VALUES ($1, 'running', now(), $2::jsonb) RETURNING id::text",
                                          kind, payload.dump())[0]
                            .as<std::string>();
        work.commit();
        return id;
    }

    Journal journal;
    std::unique_ptr<PoolSet> pools;
    std::unique_ptr<JobQueue> queue;
};

// Step messages in the order describe lists them.
std::vector<std::string> messages(const nlohmann::json &job) {
    std::vector<std::string> out;
    for (const auto &step : job["steps"]) {
        out.push_back(step["message"]);
    }
    return out;
}

TEST_F(JobQueueTest, WorkersRunQueuedJobsWithTheirStepsAndResults) {
    queue->start();
    const auto id = queue->enqueue("test.scripted", std::nullopt, {{"value", "hello"}});
    const auto job = wait_done(id);
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job["status"], "done");
    EXPECT_EQ(messages(job), (std::vector<std::string>{"first step", "second step"}));
    EXPECT_EQ(job["result"]["echo"], "hello");
    EXPECT_TRUE(job["error"].is_null());
    // describe matches on kind as well as id, so the same id asked for as another kind gives an
    // empty optional.
    EXPECT_FALSE(queue->describe(id, "another.kind")) << "a job is only shown as its own kind";
}

TEST_F(JobQueueTest, AFailedJobKeepsItsStepsGetsItsErrorAndIsCleanedUp) {
    queue->start();
    const auto refused = queue->enqueue("test.scripted", std::nullopt, {{"action", "refuse"}});
    const auto crashed = queue->enqueue("test.scripted", std::nullopt, {{"action", "crash"}});
    const auto refused_job = wait_done(refused);
    const auto crashed_job = wait_done(crashed);
    EXPECT_EQ(refused_job["status"], "error");
    EXPECT_EQ(refused_job["error"], "The input was refused.");
    EXPECT_EQ(messages(refused_job), std::vector<std::string>{"first step"});
    EXPECT_EQ(crashed_job["status"], "error");
    // An exception other than JobFailure is stored with this fixed prefix followed by its what()
    // text.
    EXPECT_EQ(crashed_job["error"], "The job failed on the server: index out of range");
    // A set, because the two failed jobs may be cleaned up in either order.
    const std::lock_guard lock(journal.mutex);
    EXPECT_EQ(std::set<std::string>(journal.cleaned.begin(), journal.cleaned.end()),
              (std::set<std::string>{refused, crashed}));
}

TEST_F(JobQueueTest, AJobWhoseResultCannotBeStoredEndsFailedNotRunning) {
    queue->start();
    const auto id = queue->enqueue("test.scripted", std::nullopt, {{"action", "unstorable"}});
    const auto job = wait_done(id);
    // A null here means wait_done timed out with the row still "running".
    ASSERT_FALSE(job.is_null()) << "still running";
    EXPECT_EQ(job["status"], "error");
    EXPECT_TRUE(job["error"].get<std::string>().starts_with("The job finished, but its result could not be stored"))
        << job["error"];
    // The next job runs as usual.
    EXPECT_EQ(wait_done(queue->enqueue("test.scripted", std::nullopt, {{"value", "next"}}))["status"], "done");
}

TEST_F(JobQueueTest, JobsFoundRunningAtStartAreRecoveredByTheirKind) {
    const auto interrupted = insert_running("test.scripted", {{"action", "midway"}});
    const auto finished = insert_running("test.scripted", {{"action", "finished"}});
    const auto unknown = insert_running("retired.kind", nlohmann::json::object());
    // Called without start(); the asserts right after read the final states, so recovery has
    // finished when this call returns.
    queue->recover_interrupted();

    const auto interrupted_job = nlohmann::json::parse(*queue->describe(interrupted, "test.scripted"));
    EXPECT_EQ(interrupted_job["status"], "error");
    EXPECT_FALSE(interrupted_job["error"].get<std::string>().empty());
    const auto finished_job = nlohmann::json::parse(*queue->describe(finished, "test.scripted"));
    EXPECT_EQ(finished_job["status"], "done");
    EXPECT_EQ(finished_job["result"]["echo"], "recovered");
    // The unregistered kind also ends as "error" without any hook being called, which is why the
    // journal counts 2 recoveries, not 3.
    EXPECT_EQ(nlohmann::json::parse(*queue->describe(unknown, "retired.kind"))["status"], "error");
    const std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.recovered.size(), 2U);

    auto connection = TestCluster::shared().connect(kDatabase);
    pqxx::nontransaction query(*connection);
    // All three rows have ended, including the one recovery marked done, and each payload must be
    // reset to an empty object.
    EXPECT_EQ(query.exec1("SELECT count(*) FROM jobs WHERE payload <> '{}'::jsonb")[0].as<int>(), 0)
        << "an ended job keeps no input";
}

// Counted before start(), while all three jobs are still queued: two belong to "acme", one to
// "other".
TEST_F(JobQueueTest, ActiveJobsCountsQueuedAndRunningJobsOfOneWorkspace) {
    queue->enqueue("test.scripted", std::string("acme"), nlohmann::json::object());
    queue->enqueue("test.scripted", std::string("acme"), nlohmann::json::object());
    queue->enqueue("test.scripted", std::string("other"), nlohmann::json::object());
    EXPECT_EQ(queue->active_jobs("acme"), 2);
    EXPECT_EQ(queue->active_jobs("nobody"), 0);
    queue->start();
    // Up to 250 polls of 20 ms, about 5 s, for the workers to finish both "acme" jobs.
    for (int i = 0; i < 250 && queue->active_jobs("acme") > 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(queue->active_jobs("acme"), 0);
}

TEST_F(JobQueueTest, PruningForgetsOnlyLongFinishedJobs) {
    auto connection = TestCluster::shared().connect(kDatabase);
    {
        pqxx::work work(*connection);
        work.exec0("INSERT INTO jobs (kind, status, finished_at) VALUES "
                   "('test.scripted', 'done', now() - interval '40 days'), "
                   "('test.scripted', 'error', now() - interval '31 days'), "
                   "('test.scripted', 'done', now() - interval '2 days'), "
                   "('test.scripted', 'running', NULL), ('test.scripted', 'queued', NULL)");
        work.commit();
    }
    // Of five rows, only the 40-day and 31-day finished jobs are older than 30 days, so 2 go; the
    // 2-day job and the running and queued rows with no finished_at stay, leaving 3.
    EXPECT_EQ(queue->prune_finished(std::chrono::hours(24 * 30)), 2);
    pqxx::nontransaction query(*connection);
    EXPECT_EQ(query.exec1("SELECT count(*) FROM jobs")[0].as<int>(), 3);
}

// The clock is moved, never waited for: a schedule missed for days runs once, a paused one not at all, and a
// restart keeps a pause.
TEST_F(JobQueueTest, ASchedulesMissedRunsComeToOneRunAndAPauseOutlivesARestart) {
    // The scheduler reads time through a lambda that captures now by reference, so adding to now
    // moves its clock.
    auto now = std::chrono::system_clock::now();
    int runs = 0;
    // A factory, so that the same schedule can be added again after the restart below; both
    // schedulers share the runs counter.
    const auto hourly = [&] { return Scheduler::Schedule{"test.hourly", "Every hour", 1h, [&] { return ++runs; }}; };
    auto scheduler = std::make_unique<Scheduler>(*pools, kDatabase, [&] { return now; });
    scheduler->add(hourly());
    struct Step {
        std::chrono::system_clock::duration forward;
        int runs_after;
    };
    // Worked timeline: run at 0; at 30 min nothing; at 61 min an hour has passed since the last
    // run, run 2; 72 h later run 3 only; then 0 and 59 min after that run are both under an hour,
    // so the count stays 3.
    const std::vector<Step> steps = {
        {0s, 1},    // a new schedule is due at once
        {30min, 1}, // not yet
        {31min, 2}, // one interval after the last run
        {72h, 3},   // three days asleep: one run, not seventy-two
        {0s, 3},    // and not again at the same moment
        {59min, 3},
    };
    for (const auto &step : steps) {
        now += step.forward;
        scheduler->run_due();
        EXPECT_EQ(runs, step.runs_after);
    }
    const auto listed = scheduler->list()["results"][0];
    // The interval is listed in seconds: 1 h gives 3600.
    EXPECT_EQ(listed["every_seconds"], 3600);
    EXPECT_EQ(listed["last_status"], "SUCCESS");

    // Returns true for a known name; an unknown name gives false, as the last line checks.
    ASSERT_TRUE(scheduler->set_enabled("test.hourly", false));
    now += 5h;
    scheduler->run_due();
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(scheduler->run_now("test.hourly")); // run now works on a paused schedule
    EXPECT_EQ(runs, 4);

    // The new scheduler works on the same database; the schedule added again stays paused, so 10 h
    // after run_now still nothing runs.
    scheduler = std::make_unique<Scheduler>(*pools, kDatabase, [&] { return now; });
    scheduler->add(hourly());
    now += 5h;
    scheduler->run_due();
    EXPECT_EQ(runs, 4);
    EXPECT_FALSE(scheduler->list()["results"][0]["enabled"].get<bool>());
    EXPECT_FALSE(scheduler->set_enabled("test.nothing", true));
}

} // namespace
} // namespace vantlock::api::testing
