// Start-up and stop of the engine as the shell sees them: marker lines, exit codes, timing limits.
#include "support/engine_process.hpp"
#include "support/tcp_forwarder.hpp"
#include "support/test_workspace.hpp"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <pqxx/pqxx>
#include <sys/socket.h>
#include <unistd.h>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;

// Copies every line the process has written to stdout so far, not only lines with the "[vantlock]"
// prefix.
std::vector<std::string> markers(EngineProcess &engine) {
    std::vector<std::string> found;
    for (const auto &line : engine.process().stdout_lines()) {
        found.push_back(line);
    }
    return found;
}

TEST(StartupTest, AnnouncesEachStageThenStopsPromptlyOnSigterm) {
    EngineProcess engine({.name = "t_start"});
    engine.start_ready();
    const auto lines = markers(engine);
    // Compares the whole output, so an extra, missing or reordered line fails as well.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"[vantlock] Starting the API server", "[vantlock] Connecting to the database",
                                        "[vantlock] migrating", "[vantlock] READY"}));

    // An idle keep-alive connection, as a browser holds one, must not hold the stop back.
    RawConnection idle(engine.port());
    // One request is answered and the connection is then left open and idle while the engine is
    // told to stop.
    idle.send(raw_request("GET", "/ze-vuv/health"));
    ASSERT_EQ(response_statuses(idle.read_responses(1).received), std::vector<int>{200});
    const auto started = std::chrono::steady_clock::now();
    engine.process().send_signal(SIGTERM);
    const auto code = engine.process().wait_exit(5s);
    ASSERT_TRUE(code.has_value()) << "still running 5 s after SIGTERM";
    EXPECT_EQ(*code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // A clean stop also writes nothing to stderr; the text is printed if it does.
    EXPECT_TRUE(engine.process().stderr_text().empty()) << engine.process().stderr_text();
}

TEST(StartupTest, WaitsForADatabaseThatIsNotReadyYet) {
    const auto late_port = free_port();
    DelayedForwarder late_database(late_port, TestCluster::shared().port(), 1500ms);
    EngineProcess engine({.name = "t_late", .env = {{"VANTLOCK_DB_PORT", std::to_string(late_port)}}});
    engine.start_ready();
    const auto lines = markers(engine);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[vantlock] Waiting for the database"), lines.end());
    EXPECT_EQ(engine.http().get("/ze-vuv/health").status, 200);
}

void write_wrong_password(const std::filesystem::path &data_dir) {
    // Truncates and overwrites the password file in the engine's data folder before start, so the
    // database refuses the login.
    std::ofstream(data_dir / "secrets" / "pg-admin-password", std::ios::trunc) << "not-the-password\n";
}

void run_sql(const std::string &database, const std::string &sql) {
    auto connection = TestCluster::shared().connect(database);
    // A nontransaction, because PostgreSQL does not allow CREATE DATABASE inside a transaction
    // block.
    pqxx::nontransaction statement(*connection);
    statement.exec(sql);
}

TEST(StartupTest, AStartThatCannotSucceedEndsWithAnErrorMarker) {
    struct Case {
        std::string name;
        EngineOptions options;
        std::function<void(EngineProcess &)> prepare;
        std::string reason_part;
    };
    // Made outside the case list so the "port is taken" lambda can capture it. It stays bound
    // until the close after the loop.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const Case cases[] = {
        {"no password file", {.name = "t_fail_nopw", .write_password_file = false}, nullptr, "database password file"},
        {"wrong password",
         {.name = "t_fail_pw"},
         [](EngineProcess &e) { write_wrong_password(e.data_dir()); },
         "refused the login of user vantlock"},
        {"database unreachable",
         {.name = "t_fail_down",
          .settings = {{"DB_CONNECT_RETRY_SECONDS", 1}},
          .env = {{"VANTLOCK_DB_PORT", std::to_string(free_port())}}},
         nullptr,
         "could not be reached within 1 s"},
        {"a migration fails",
         {.name = "t_fail_mig"},
         [](EngineProcess &e) {
             // Creates the control database in advance with a jobs table of a different shape, so
             // the first migration clashes with it.
             run_sql("postgres", "CREATE DATABASE " + e.control_database());
             run_sql(e.control_database(), "CREATE TABLE jobs (something integer)");
         },
         "migration 0001_registry_and_jobs of the control database failed"},
        {"a schema newer than the server",
         {.name = "t_fail_new"},
         [](EngineProcess &e) {
             run_sql("postgres", "CREATE DATABASE " + e.control_database());
             // Records a version the server does not have as already applied.
             run_sql(e.control_database(), "CREATE TABLE schema_migrations (version integer PRIMARY KEY, name text NOT "
                                           "NULL, applied_at timestamptz NOT NULL DEFAULT now()); "
                                           "INSERT INTO schema_migrations (version, name) VALUES (9999, 'future')");
         },
         "newer than this server knows"},
        {"the port is taken",
         {.name = "t_fail_port"},
         [listener](EngineProcess &e) {
             // Binds and listens on loopback at the port the engine will use, so the engine's own
             // listen fails.
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             address.sin_port = htons(e.port());
             ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
             ASSERT_EQ(::listen(listener, 4), 0);
         },
         "could not listen on 127.0.0.1:"},
        {"broken settings",
         {.name = "t_fail_cfg", .env = {{"VANTLOCK_ENGINE_SETTINGS", "{broken"}}},
         nullptr,
         "VANTLOCK_ENGINE_SETTINGS is not valid JSON"},
    };
    for (const auto &c : cases) {
        // Each case has its own engine name, so the control databases do not collide.
        EngineProcess engine(c.options);
        if (c.prepare) {
            c.prepare(engine);
        }
        engine.start();
        // The ERROR marker must appear within 30 s; on failure the full output is printed for
        // diagnosis.
        ASSERT_TRUE(engine.wait_marker("ERROR", 30s)) << c.name << "\n" << engine.output();
        const auto code = engine.process().wait_exit(10s);
        ASSERT_TRUE(code.has_value()) << c.name;
        EXPECT_NE(*code, 0) << c.name;
        std::string error_line;
        // Scans all of stdout: READY must never appear, and the last ERROR line is kept for the
        // reason check.
        for (const auto &line : engine.process().stdout_lines()) {
            EXPECT_NE(line, "[vantlock] READY") << c.name;
            if (line.starts_with("[vantlock] ERROR")) {
                error_line = line;
            }
        }
        EXPECT_NE(error_line.find(c.reason_part), std::string::npos) << c.name << ": " << error_line;
    }
    ::close(listener);
}

TEST(StartupTest, ASecondServerOnTheSameControlDatabaseIsRefused) {
    EngineProcess first({.name = "t_twice"});
    first.start_ready();
    // Same name as the first engine, so both point at the same control database.
    EngineProcess second({.name = "t_twice"});
    second.start();
    ASSERT_TRUE(second.wait_marker("ERROR", 30s)) << second.output();
    EXPECT_NE(second.output().find("another API server is already using this control database"), std::string::npos);
    EXPECT_EQ(first.http().get("/ze-vuv/health").status, 200) << "the first one is unharmed";
}

// A workspace whose database is gone, or whose migration fails, is left out; the others are served.
TEST(StartupTest, OneWorkspaceThatCannotBeOpenedDoesNotStopTheOthers) {
    EngineProcess engine({.name = "t_badws"});
    engine.start_ready();
    const TestWorkspace healthy(engine, "Healthy Co");
    const TestWorkspace missing(engine, "Missing Co");
    const TestWorkspace broken(engine, "Broken Co");
    // Stopped before tampering, so the database drop and the migration change happen while no
    // server holds them.
    ASSERT_EQ(engine.stop(), std::optional<int>(0));
    {
        auto admin = TestCluster::shared().connect();
        pqxx::nontransaction query(*admin);
        // quote_name quotes the database name as an identifier, since it cannot be passed as a
        // parameter.
        query.exec0("DROP DATABASE " + query.quote_name(missing.database()));
    }
    {
        // The newest migration is forgotten, so it runs again and fails on what it made the first time.
        auto connection = broken.connect();
        pqxx::nontransaction(*connection)
            .exec0("DELETE FROM schema_migrations WHERE version = (SELECT max(version) FROM schema_migrations)");
    }
    engine.start_ready();

    // Only the healthy workspace is listed; the other two are left out, not shown as failed.
    const auto listed = engine.http().get("/api/v1/local/workspaces/").json()["workspaces"];
    ASSERT_EQ(listed.size(), 1U) << listed.dump();
    EXPECT_EQ(listed[0]["workspace"], healthy.id());
    EXPECT_EQ(healthy.login(healthy.admin_email(), std::string(TestWorkspace::kAdminPassword)).status, 200);
    // A workspace that could not be opened answers sign-in with the same 404 "workspace_missing"
    // as one that never existed.
    for (const auto *gone : {&missing, &broken}) {
        const auto reply = gone->login(gone->admin_email(), std::string(TestWorkspace::kAdminPassword));
        EXPECT_EQ(reply.status, 404) << gone->id();
        EXPECT_EQ(reply.json()["code"], "workspace_missing") << gone->id();
    }
    std::map<std::string, std::string> reasons;
    const auto status = engine.http().get("/api/v1/local/status/").json();
    for (const auto &entry : status["unavailable_workspaces"]) {
        reasons[entry["workspace"].get<std::string>()] = entry["reason"].get<std::string>();
    }
    // Exactly the two broken workspaces appear as unavailable, each with a reason.
    ASSERT_EQ(reasons.size(), 2U);
    EXPECT_NE(reasons[missing.id()].find("does not exist"), std::string::npos) << reasons[missing.id()];
    EXPECT_FALSE(reasons[broken.id()].empty());
    std::ifstream log(engine.data_dir() / "logs" / "backend.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("workspace " + missing.id() + " (Missing Co) is not available"), std::string::npos);
    EXPECT_NE(text.find("workspace " + broken.id() + " (Broken Co) is not available"), std::string::npos);
}

} // namespace
} // namespace vantlock::api::testing
