// A creation interrupted by a kill or a crash leaves no half-made workspace, and its job reports the outcome
// after the restart.
#include "support/engine_process.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;

// Unlike the suite-wide fixtures, each test starts its own engine, because tests stop, kill and
// restart it.
class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<EngineProcess>(EngineOptions{.name = "t_recover"});
        engine->start_ready();
    }

    // The control database holds the jobs table and the workspaces registry that these tests read
    // and seed.
    std::unique_ptr<pqxx::connection> control() const {
        return TestCluster::shared().connect(engine->control_database());
    }

    // Reads the public workspace list; reservations are expected to be absent from it.
    bool listed(const std::string &id) const {
        const auto list = engine->http().get("/api/v1/local/workspaces/").json();
        for (const auto &entry : list["workspaces"]) {
            if (entry["workspace"] == id) {
                return true;
            }
        }
        return false;
    }

    // Counts registry rows directly, so a reservation that listed() hides is still seen.
    long long registry_rows(const std::string &id) const {
        auto connection = control();
        pqxx::nontransaction query(*connection);
        return query.exec_params1("SELECT count(*) FROM workspaces WHERE id = $1", id)[0].as<long long>();
    }

    // The state a crash leaves after the database was cloned: a running job, its reservation, its database.
    std::string leave_unfinished_creation(const std::string &id, const std::string &state) const {
        // The clone runs first, outside any transaction, because CREATE DATABASE cannot run inside
        // one. The job and registry rows then go in together in one transaction.
        const auto database = database_of(id);
        auto connection = control();
        {
            pqxx::nontransaction statement(*connection);
            // Both names are quoted because the workspace name comes from the id and the prefix.
            statement.exec0("CREATE DATABASE " + connection->quote_name(database) + " TEMPLATE " +
                            connection->quote_name(engine->template_database()));
        }
        pqxx::work work(*connection);
        const auto job = work.exec1("INSERT INTO jobs (kind, status, started_at, steps, payload) "
                                    "VALUES ('workspace.create', 'running', now(), "
                                    "'[{\"message\": \"Reserving a workspace id\"}]', '{\"company\": \"Crash Co\"}') "
                                    "RETURNING id::text")[0]
                             .as<std::string>();
        // The state is the caller's choice: "creating" leaves an unfinished creation, "ready" one
        // whose workspace was already registered.
        work.exec_params0("INSERT INTO workspaces (id, company, database_name, state, job_id) "
                          "VALUES ($1, 'Crash Co', $2, $3, $4::uuid)",
                          id, database, state, job);
        work.commit();
        return job;
    }

    // For example, "crash-co" becomes the workspace prefix followed by "crash_co".
    std::string database_of(std::string id) const {
        std::replace(id.begin(), id.end(), '-', '_');
        return engine->workspace_prefix() + id;
    }

    std::unique_ptr<EngineProcess> engine;
};

TEST_F(RecoveryTest, AKillDuringCreationLeavesNothingAndTheJobReportsTheFailure) {
    // A session on the template makes PostgreSQL hold the clone back, so the kill lands inside the creation.
    auto hold_template = TestCluster::shared().connect(engine->template_database());
    const auto posted = engine->http().post_json(
        "/api/v1/local/workspaces/", R"({"company": "Killed Co", "email": "k@killed.example", "password": "secret"})");
    ASSERT_EQ(posted.status, 202);
    const auto job_id = posted.json()["job_id"].get<std::string>();

    // Polls up to 200 times 50 ms apart (about 10 s) until an engine session is active on a CREATE
    // DATABASE statement, meaning the creation has reached the clone.
    bool cloning = false;
    for (int i = 0; i < 200 && !cloning; ++i) {
        auto connection = TestCluster::shared().connect();
        pqxx::nontransaction query(*connection);
        cloning = query
                      .exec1("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'vantlock-api' "
                             "AND state = 'active' AND query LIKE 'CREATE DATABASE%'")[0]
                      .as<long long>() > 0;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(cloning) << "the creation never reached the clone";
    const auto before = engine->http().get("/api/v1/local/workspaces/jobs/" + job_id + "/").json();
    ASSERT_EQ(before["status"], "running");
    // While the job runs, the id has a registry row but no listing.
    EXPECT_EQ(registry_rows("killed-co"), 1) << "the id is reserved while the job runs";
    EXPECT_FALSE(listed("killed-co")) << "a reservation is not a workspace";

    // The kill lands while the clone is still held back; the restart then has to recover the job
    // left running.
    engine->kill();
    engine->start_ready();
    // Only now may the killed server's clone go ahead, were it still running: after the recovery.
    hold_template.reset();

    // After recovery the job ends in an error naming the stop, with no registry row and no
    // listing.
    const auto after = wait_for_job(engine->http(), job_id);
    EXPECT_EQ(after["status"], "error");
    EXPECT_NE(after["error"].get<std::string>().find("server stopped"), std::string::npos) << after.dump();
    EXPECT_FALSE(listed("killed-co"));
    EXPECT_EQ(registry_rows("killed-co"), 0);
    std::this_thread::sleep_for(1s); // time for a clone that had been left running to finish
    EXPECT_FALSE(TestCluster::shared().database_exists(database_of("killed-co")));

    // The id is free again.
    const auto again = engine->http().post_json(
        "/api/v1/local/workspaces/", R"({"company": "Killed Co", "email": "k@killed.example", "password": "secret"})");
    const auto done = wait_for_job(engine->http(), again.json()["job_id"]);
    ASSERT_EQ(done["status"], "done") << done.dump();
    EXPECT_EQ(done["result"]["workspace"], "killed-co");
}

TEST_F(RecoveryTest, ARestartAfterTheCloneDropsTheUnfinishedDatabase) {
    // The engine is stopped cleanly first, so the half-made state is written while nothing is
    // running and is found only at startup.
    ASSERT_EQ(engine->stop(), 0);
    // "creating" with the clone already made stands for a crash after cloning but before
    // registration.
    const auto job = leave_unfinished_creation("crash-co", "creating");
    ASSERT_TRUE(TestCluster::shared().database_exists(database_of("crash-co")));
    engine->start_ready();

    // Recovery reports an error, removes the reservation and drops the cloned database.
    const auto status = wait_for_job(engine->http(), job);
    EXPECT_EQ(status["status"], "error");
    EXPECT_FALSE(status["error"].get<std::string>().empty());
    EXPECT_EQ(registry_rows("crash-co"), 0);
    EXPECT_FALSE(listed("crash-co"));
    EXPECT_FALSE(TestCluster::shared().database_exists(database_of("crash-co")));
}

TEST_F(RecoveryTest, AJobWhoseWorkspaceWasAlreadyRegisteredEndsDone) {
    ASSERT_EQ(engine->stop(), 0);
    // "ready" means registration had finished, so recovery ends the job as done and keeps the
    // workspace and its database.
    const auto job = leave_unfinished_creation("late-co", "ready");
    engine->start_ready();

    const auto status = wait_for_job(engine->http(), job);
    EXPECT_EQ(status["status"], "done");
    EXPECT_EQ(status["result"]["workspace"], "late-co");
    EXPECT_TRUE(listed("late-co"));
    EXPECT_TRUE(TestCluster::shared().database_exists(database_of("late-co")));
}

} // namespace
} // namespace vantlock::api::testing
