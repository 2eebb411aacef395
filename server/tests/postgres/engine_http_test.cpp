// The engine binary over HTTP: health, the refusals, the local status, the workspace gate, browser mode.
#include "support/engine_process.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;

// One engine process and one workspace are shared by every test in this suite. Both are created
// once in SetUpTestSuite and released in TearDownTestSuite, so a test must not change what a later
// test reads.
class EngineHttpTest : public ::testing::Test {
protected:
    // The engine is started with a 64 KiB JSON body limit and a fixture front end. The workspace
    // is then created through the local API, which answers 202 with a job id, and wait_for_job
    // polls until that job ends. The workspace name is taken from the finished job's result. If
    // creation does not end as "done", the ASSERTs stop the setup.
    static void SetUpTestSuite() {
        EngineOptions options;
        options.name = "t_http";
        // The 64 KiB limit is what the "oversized body" case goes past with its 70 KiB pad.
        // WEB_DIST gives browser mode the files that BrowserModeServesTheBuiltFrontEndSameOrigin
        // fetches.
        options.settings = {{"JSON_BODY_LIMIT_BYTES", 64 * 1024}, {"WEB_DIST", (fixtures_dir() / "web_dist").string()}};
        engine = new EngineProcess(options);
        engine->start_ready();
        const auto created =
            engine->http().post_json("/api/v1/local/workspaces/",
                                     R"({"company": "Gate Keepers", "email": "g@gate.example", "password": "secret"})");
        ASSERT_EQ(created.status, 202) << created.body;
        const auto job = wait_for_job(engine->http(), created.json()["job_id"]);
        ASSERT_EQ(job["status"], "done") << job.dump();
        workspace = job["result"]["workspace"].get<std::string>();
    }

    static void TearDownTestSuite() {
        delete engine;
        engine = nullptr;
    }

    static std::string host() { return "127.0.0.1:" + std::to_string(engine->port()); }

    // Counts the rows of the jobs table with a direct database connection, not over HTTP. This
    // lets a test show that a refused request queued no job.
    static long long job_count() {
        auto connection = TestCluster::shared().connect(engine->control_database());
        pqxx::nontransaction query(*connection);
        return query.exec1("SELECT count(*) FROM jobs")[0].as<long long>();
    }

    static EngineProcess *engine;
    static std::string workspace;
};

EngineProcess *EngineHttpTest::engine = nullptr;
std::string EngineHttpTest::workspace;

// The health request is written out byte for byte and sent over a raw socket with Connection:
// close. The server must answer 200 and also close the connection itself, which
// reply.closed_by_server records.
TEST_F(EngineHttpTest, TheShellsHealthRequestGetsA200AndAClosedConnection) {
    const std::string request = "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // Pins the exact byte count of the hand-built request, so an edit to the string shows up here
    // and not as a puzzling reply.
    ASSERT_EQ(request.size(), 67U);
    const auto reply = raw_exchange(engine->port(), request, 3s);
    EXPECT_TRUE(reply.received.starts_with("HTTP/1.1 200")) << reply.received;
    EXPECT_TRUE(reply.closed_by_server);
}

// Each case is sent over a raw socket so that headers, framing and bodies can be malformed in ways
// a normal client would not send. The workspace list and the job count are read before and after,
// and they must match, so no refusal may create a workspace or queue a job.
TEST_F(EngineHttpTest, BadRequestsGetAClearJsonErrorAndChangeNothing) {
    const auto before_list = engine->http().get("/api/v1/local/workspaces/").body;
    const auto before_jobs = job_count();
    // These headers are shared by most cases. Connection: close makes the server end each
    // exchange, so raw_exchange returns one complete reply.
    const std::string json = "Connection: close\r\nContent-Type: application/json\r\n";
    const std::string form = R"({"company": "Never Made", "email": "n@never.example", "password": "secret"})";
    struct Case {
        std::string name;
        std::string request;
        int status;
        std::string code;
    };
    const Case cases[] = {
        {"malformed JSON", raw_request("POST", "/api/v1/local/workspaces/", host(), json, R"({"company": "Never)"), 400,
         "invalid_json"},
        {"wrong content type",
         raw_request("POST", "/api/v1/local/workspaces/", host(), "Content-Type: text/plain\r\n", form), 415,
         "unsupported_media_type"},
        {"form-encoded body",
         raw_request("POST", "/api/v1/local/workspaces/", host(), "Content-Type: application/x-www-form-urlencoded\r\n",
                     "company=Never+Made"),
         415, "unsupported_media_type"},
        {"oversized body",
         raw_request("POST", "/api/v1/local/workspaces/", host(), json,
                     R"({"company": "Never Made", "pad": ")" + std::string(70 * 1024, 'p') + R"("})"),
         413, "payload_too_large"},
        {"chunked body",
         "POST /api/v1/local/workspaces/ HTTP/1.1\r\nHost: " + host() + "\r\n" + json +
             "Transfer-Encoding: chunked\r\n\r\n" + "4a\r\n" + form + "\r\n0\r\n\r\n",
         411, "length_required"},
        {"unknown path", raw_request("GET", "/api/v1/local/nothing/", host(), "Connection: close\r\n"), 404,
         "not_found"},
        {"unknown method on a known path",
         raw_request("DELETE", "/api/v1/local/workspaces/", host(), "Connection: close\r\n"), 405,
         "method_not_allowed"},
        {"foreign Host", raw_request("POST", "/api/v1/local/workspaces/", "attacker.example", json, form), 400,
         "host_not_allowed"},
        {"foreign origin",
         raw_request("POST", "/api/v1/local/workspaces/", host(), json + "Origin: https://attacker.example\r\n", form),
         403, "origin_not_allowed"},
        {"invalid form", raw_request("POST", "/api/v1/local/workspaces/", host(), json, R"({"company": "N"})"), 400,
         "invalid"},
    };
    // Every case must produce exactly one status line. If a refused body were read as a further
    // request, it would add a second response and fail the size check.
    for (const auto &c : cases) {
        const auto reply = raw_exchange(engine->port(), c.request, 5s);
        const auto statuses = response_statuses(reply.received);
        ASSERT_EQ(statuses.size(), 1U) << c.name << ": " << reply.received;
        EXPECT_EQ(statuses[0], c.status) << c.name;
        const auto body = first_body_json(reply.received);
        EXPECT_EQ(body["code"], c.code) << c.name;
        // Besides the machine-readable code, every error body must carry a message that is not
        // empty.
        EXPECT_FALSE(body.value("message", "").empty()) << c.name;
    }
    // All three checks run after every refusal has been sent: the list is unchanged, no job was
    // queued, and the health route still answers.
    EXPECT_EQ(engine->http().get("/api/v1/local/workspaces/").body, before_list);
    EXPECT_EQ(job_count(), before_jobs);
    EXPECT_EQ(engine->http().get("/ze-vuv/health").status, 200) << "the server is still well";
}

// The status fields are checked against this engine's own data directory, its outbox folder under
// it, a PostgreSQL database description and the compile-time VANTLOCK_API_VERSION. The AI block
// must report that it is not configured but must still name a provider and a model.
TEST_F(EngineHttpTest, LocalStatusHasTheFieldsOfTheSystemScreen) {
    const auto reply = engine->http().get("/api/v1/local/status/");
    ASSERT_EQ(reply.status, 200);
    const auto status = reply.json();
    EXPECT_EQ(status["data_dir"], engine->data_dir().string());
    EXPECT_NE(status["database"].get<std::string>().find("PostgreSQL"), std::string::npos);
    EXPECT_EQ(status["celery_eager"], true);
    EXPECT_NE(status["email_backend"].get<std::string>().find("Outbox"), std::string::npos);
    EXPECT_EQ(status["outbox_dir"], (engine->data_dir() / "outbox").string());
    EXPECT_EQ(status["ai"]["configured"], false);
    EXPECT_TRUE(status["ai"].contains("provider_name"));
    EXPECT_TRUE(status["ai"].contains("model"));
    EXPECT_EQ(status["version"], VANTLOCK_API_VERSION);
    EXPECT_EQ(engine->http().get("/api/v1/local/status").status, 200) << "without the trailing slash too";
}

TEST_F(EngineHttpTest, EveryWorkspacePrefixAnswersWorkspaceMissingForAnUnknownWorkspace) {
    // The five paths cover v1, v2, the /cet prefix and a percent-encoded workspace name. Every one
    // of them must give 404 with code workspace_missing and a non-empty error text, not the
    // generic not_found.
    for (const auto *path : {"/api/v1/client/no-such-ws/ds_services/data-version", "/api/v1/client/no-such-ws/boards/",
                             "/api/v2/client/no-such-ws/events", "/cet/api/v1/client/no-such-ws/anything",
                             "/api/v1/client/no%20such/users/login/"}) {
        const auto reply = engine->http().get(path);
        EXPECT_EQ(reply.status, 404) << path;
        const auto body = reply.json();
        EXPECT_EQ(body["code"], "workspace_missing") << path;
        EXPECT_TRUE(body["error"].is_string() && !body["error"].get<std::string>().empty()) << path;
    }
    // With a real workspace, an unknown route gives not_found. This shows that workspace_missing
    // is reserved for a missing workspace.
    const auto unknown_route = engine->http().get("/api/v1/client/" + workspace + "/no/such/route");
    EXPECT_EQ(unknown_route.status, 404);
    EXPECT_EQ(unknown_route.json()["code"], "not_found");
}

TEST_F(EngineHttpTest, DataVersionIsAVersionTextAndTheCountOfRunningJobs) {
    // Signing in yields the bearer token that the data-version route requires. The route is then
    // tried both with and without the trailing slash.
    const auto signed_in = engine->http().post_json("/api/v1/client/" + workspace + "/users/login",
                                                    R"({"email": "g@gate.example", "password": "secret"})");
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    const Headers bearer{{"Authorization", "Bearer " + signed_in.json()["access"].get<std::string>()}};
    for (const auto *suffix : {"ds_services/data-version", "ds_services/data-version/"}) {
        const auto reply = engine->http().get("/api/v1/client/" + workspace + "/" + suffix, bearer);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const auto body = reply.json();
        EXPECT_FALSE(body["version"].get<std::string>().empty());
        // The setup's workspace job has already ended as "done", so no running jobs are expected
        // here.
        EXPECT_EQ(body["running"], 0);
    }
}

// The index and a script asset must be served with their exact Content-Type headers.
TEST_F(EngineHttpTest, BrowserModeServesTheBuiltFrontEndSameOrigin) {
    const auto index = engine->http().get("/");
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(index.body.find("<div id=\"root\">"), std::string::npos);
    const auto script = engine->http().get("/assets/app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("Content-Type"), "text/javascript; charset=utf-8");
    // These paths cover encoded dot-dot segments, encoded backslashes, a dot file and a file that
    // does not exist. Each must get exactly one 404 response. They are sent raw so that each path
    // reaches the server exactly as written.
    for (const auto *path : {"/..%2f..%2fetc/passwd", "/assets/%2e%2e/%2e%2e/index.html", "/%2e%2e/CMakeLists.txt",
                             "/assets/..%5c..%5cindex.html", "/.hidden", "/missing.html"}) {
        const auto reply = raw_exchange(engine->port(), raw_request("GET", path, host(), "Connection: close\r\n"), 3s);
        EXPECT_EQ(response_statuses(reply.received), std::vector<int>{404}) << path << reply.received;
    }
    // A miss under /api must give the JSON not_found error, not a file or the index page.
    const auto api_miss = engine->http().get("/api/nothing");
    EXPECT_EQ(api_miss.status, 404);
    EXPECT_EQ(api_miss.json()["code"], "not_found") << "API paths never fall back to files";
}

} // namespace
} // namespace vantlock::api::testing
