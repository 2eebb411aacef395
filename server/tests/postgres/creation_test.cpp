// Workspace creation through the local API, end to end against the real cluster.
#include "auth/password_hash.hpp"
#include "support/engine_process.hpp"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <sstream>

namespace vantlock::api::testing {
namespace {

// One engine serves the whole suite; workspaces are created through the local API, not through a
// test helper.
class CreationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new EngineProcess({.name = "t_create"});
        engine->start_ready();
    }
    static void TearDownTestSuite() {
        // The pointer is reset so nothing later in the process reaches the deleted engine.
        delete engine;
        engine = nullptr;
    }

    // Creation answers 202 with a job id, and the result is the finished job; any other status
    // returns null, so the caller's status check fails.
    static nlohmann::json create(const nlohmann::json &form) {
        const auto reply = engine->http().post_json("/api/v1/local/workspaces/", form.dump());
        EXPECT_EQ(reply.status, 202) << reply.body;
        if (reply.status != 202) {
            return nullptr;
        }
        return wait_for_job(engine->http(), reply.json()["job_id"]);
    }

    static nlohmann::json listed() { return engine->http().get("/api/v1/local/workspaces/").json()["workspaces"]; }

    // An entry matches only if both the id and the company name agree.
    static bool listed_with(const std::string &id, const std::string &company) {
        for (const auto &entry : listed()) {
            if (entry["workspace"] == id && entry["company"] == company) {
                return true;
            }
        }
        return false;
    }

    static EngineProcess *engine;
};

EngineProcess *CreationTest::engine = nullptr;

TEST_F(CreationTest, CreatesAWorkspaceWithItsOwnDatabaseAndAdministrator) {
    const std::string password = "pa55word-Northwind";
    const auto job = create({{"company", "Northwind Traders"},
                             {"first_name", "Nancy"},
                             {"last_name", "Davolio"},
                             {"email", "nancy@northwind.example"},
                             {"password", password},
                             {"company_size", "51-200"}});
    ASSERT_EQ(job["status"], "done") << job.dump();
    EXPECT_TRUE(job["error"].is_null());
    std::vector<std::string> steps;
    for (const auto &step : job["steps"]) {
        steps.push_back(step["message"]);
    }
    // The steps must appear in exactly this order.
    EXPECT_EQ(steps, (std::vector<std::string>{"Reserving a workspace id", "Creating the workspace database",
                                               "Creating the administrator account", "Registering the workspace"}));
    const auto id = job["result"]["workspace"].get<std::string>();
    // The id is the company name in lower case with hyphens, and the database name below uses
    // underscores: Northwind Traders becomes northwind-traders and northwind_traders.
    EXPECT_EQ(id, "northwind-traders");
    EXPECT_TRUE(listed_with(id, "Northwind Traders"));

    const auto database = engine->workspace_prefix() + "northwind_traders";
    ASSERT_TRUE(TestCluster::shared().database_exists(database));
    {
        auto connection = TestCluster::shared().connect(database);
        pqxx::nontransaction query(*connection);
        const auto profile = query.exec1("SELECT workspace, name, company_size FROM workspace_profile");
        EXPECT_EQ(profile[0].as<std::string>(), id);
        EXPECT_EQ(profile[1].as<std::string>(), "Northwind Traders");
        EXPECT_EQ(profile[2].as<std::string>(), "51-200");
        // The inner join counts only users that have a role, and array_agg as text renders a
        // single ADMIN role as {ADMIN}.
        const auto users = query.exec("SELECT u.email, u.first_name, u.last_name, u.license, u.is_active, "
                                      "u.must_change_password, u.password_hash, array_agg(r.role_id)::text "
                                      "FROM users u JOIN user_roles r ON r.user_id = u.id GROUP BY u.id");
        ASSERT_EQ(users.size(), 1U);
        EXPECT_EQ(users[0][0].as<std::string>(), "nancy@northwind.example");
        EXPECT_EQ(users[0][1].as<std::string>(), "Nancy");
        EXPECT_EQ(users[0][2].as<std::string>(), "Davolio");
        EXPECT_EQ(users[0][3].as<std::string>(), "FULL");
        EXPECT_TRUE(users[0][4].as<bool>());
        EXPECT_FALSE(users[0][5].as<bool>());
        const auto hash = users[0][6].as<std::string>();
        EXPECT_TRUE(hash.starts_with("$argon2id$"));
        EXPECT_TRUE(verify_password(hash, password));
        EXPECT_FALSE(verify_password(hash, "wrong password"));
        EXPECT_EQ(users[0][7].as<std::string>(), "{ADMIN}");
    }
    // The password stays out of the job table and the log.
    {
        auto connection = TestCluster::shared().connect(engine->control_database());
        pqxx::nontransaction query(*connection);
        // Every job's payload must be the empty object, and no result may contain the password.
        for (const auto &row : query.exec("SELECT payload::text, coalesce(result::text, '') FROM jobs")) {
            EXPECT_EQ(row[0].as<std::string>(), "{}");
            EXPECT_EQ(row[1].as<std::string>().find(password), std::string::npos);
        }
    }
    std::stringstream log;
    log << std::ifstream(engine->data_dir() / "logs" / "backend.log").rdbuf();
    // The log must be non-empty, so the absence check below is not passed merely because nothing
    // was written.
    EXPECT_FALSE(log.str().empty());
    EXPECT_EQ(log.str().find(password), std::string::npos);

    // A restart keeps it: listed, behind the gate, with its job still reported done.
    const auto job_id = job["job_id"].get<std::string>();
    // A clean stop exits with 0; the restart shows the workspace, its sign-in and its job all
    // persist.
    ASSERT_EQ(engine->stop(), 0);
    engine->start_ready();
    EXPECT_TRUE(listed_with(id, "Northwind Traders"));
    const auto signed_in =
        engine->http().post_json("/api/v1/client/" + id + "/users/login/",
                                 nlohmann::json{{"email", "nancy@northwind.example"}, {"password", password}}.dump());
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    EXPECT_EQ(engine->http()
                  .get("/api/v1/client/" + id + "/ds_services/data-version",
                       {{"Authorization", "Bearer " + signed_in.json()["access"].get<std::string>()}})
                  .status,
              200);
    EXPECT_EQ(wait_for_job(engine->http(), job_id)["status"], "done");
}

TEST_F(CreationTest, TheSameCompanyNameTwiceGetsDistinctIds) {
    const nlohmann::json form = {{"company", "Twin Peaks Ltd"}, {"email", "a@twin.example"}, {"password", "secret"}};
    // Both creations run at once with the same form, so the two must compete for the same id.
    auto first = std::async(std::launch::async, [&] { return create(form); });
    auto second = std::async(std::launch::async, [&] { return create(form); });
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_EQ(a["status"], "done") << a.dump();
    ASSERT_EQ(b["status"], "done") << b.dump();
    std::set<std::string> ids{a["result"]["workspace"].get<std::string>(), b["result"]["workspace"].get<std::string>()};
    // A set compares the ids regardless of which job finished first; the second one gets the
    // suffix -2.
    EXPECT_EQ(ids, (std::set<std::string>{"twin-peaks-ltd", "twin-peaks-ltd-2"}));
    for (const auto &id : ids) {
        EXPECT_TRUE(listed_with(id, "Twin Peaks Ltd")) << id;
    }
}

TEST_F(CreationTest, UnknownJobsAnswer404WithAMessage) {
    // A well-formed id that names no job, a malformed one and a percent-encoded one all get the
    // same 404 with a non-empty message.
    for (const auto *id :
         {"00000000-0000-0000-0000-000000000000", "not-a-job", "%27%3B%20DROP%20TABLE%20jobs%3B%20--"}) {
        const auto reply = engine->http().get(std::string("/api/v1/local/workspaces/jobs/") + id + "/");
        EXPECT_EQ(reply.status, 404) << id;
        EXPECT_EQ(reply.json()["code"], "job_missing") << id;
        EXPECT_FALSE(reply.json()["message"].get<std::string>().empty());
    }
}

} // namespace
} // namespace vantlock::api::testing
