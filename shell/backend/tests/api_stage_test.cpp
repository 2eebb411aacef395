/*
 * Tests the API server stage against a test server whose behaviour is picked by
 * VANTLOCK_STANDIN_MODE. The cases cover marker lines, the launch environment and a fresh output
 * log, readiness by health check after the grace period, a 204 that never counts, an early exit,
 * invalid UTF-8 on one stream, a forced stop and a port already taken. Each test builds a
 * StartRun, starts it and reads back the recorded events, steps, status and output log.
 */
#include "backend/health_check.hpp"
#include "platform/posix/tcp_probe.hpp"
#include "postgres_support.hpp"

#include <gtest/gtest.h>

namespace vantlock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StartRun;
using ApiSteps = std::vector<std::pair<std::string, std::string>>;

// Every run here finds its database port served by one shared cluster, so the sequence goes straight from
// discovery to the API server.
class ApiServerStage : public ::testing::Test {
protected:
    // One cluster serves the whole suite: it is started before the first test and ended after the
    // last.
    static void SetUpTestSuite() { cluster = std::make_unique<testing::RunningCluster>(); }
    static void TearDownTestSuite() { cluster.reset(); }

    // A fresh run pointed at the shared cluster's port, with the test server told which behaviour
    // to show.
    static std::unique_ptr<StartRun> prepared_run(const std::string &mode) {
        auto run = std::make_unique<StartRun>(cluster->port());
        run->fake_existing_cluster();
        run->child_env.set("VANTLOCK_STANDIN_MODE", mode);
        return run;
    }

    // The steps after the launch step.
    static ApiSteps steps_after_launch(const StartRun &run) {
        const auto all = run.steps();
        ApiSteps after;
        bool launched = false;
        for (const auto &step : all) {
            if (launched) {
                after.push_back(step);
            }
            // The flag is set after the push, so the launch step itself is left out and only the
            // steps after it are collected.
            launched = launched ||
                       step == std::pair<std::string, std::string>{"starting_api", "Starting the Vantlock backend"};
        }
        return after;
    }

    static inline std::unique_ptr<testing::RunningCluster> cluster;
};

// One marker scenario: the text the test server prints on each stream, the steps expected after
// the launch and the status error expected at the end.
struct MarkerRunCase {
    std::string name;
    std::string stdout_lines;
    std::string stderr_lines;
    ApiSteps steps;
    std::optional<std::string> error;
};

TEST_F(ApiServerStage, MarkerLinesMoveThePhase) {
    // Together the cases show that markers depend on the exact prefix and case, that "migrating"
    // may follow "ready", that ERROR keeps its whole text and that standard error never moves the
    // phase.
    const std::vector<MarkerRunCase> cases = {
        {"migrating with more text, then READY",
         "[vantlock] migrating 2 of 5\n[vantlock] READY",
         "",
         {{"migrating", "Applying database migrations"}, {"ready", "Backend ready"}},
         std::nullopt},
        {"progress text becomes the message",
         "[vantlock] Loading the modules",
         "",
         {{"starting_api", "Loading the modules"}},
         std::nullopt},
        {"ERROR with a reason fails with the whole rest",
         "[vantlock] ERROR: disk full",
         "",
         {{"failed", "Backend failed to start"}},
         "ERROR: disk full"},
        {"prefix without its space is no marker", "[vantlock]READY", "", {}, std::nullopt},
        {"lower-case ready is progress text", "[vantlock] ready", "", {{"starting_api", "ready"}}, std::nullopt},
        {"markers still count after ready",
         "[vantlock] READY\n[vantlock] migrating again",
         "",
         {{"ready", "Backend ready"}, {"migrating", "Applying database migrations"}},
         std::nullopt},
        {"standard error has no markers", "", "[vantlock] READY\n[vantlock] ERROR: not from stderr", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A 204 health answer keeps the watcher from making the run ready on its own.
        auto run = prepared_run("health204");
        run->child_env.set("VANTLOCK_STANDIN_PRINT", c.stdout_lines);
        run->child_env.set("VANTLOCK_STANDIN_PRINT_STDERR", c.stderr_lines);
        run->start();
        // "[stand-in] done" follows the printed lines on standard output, so they have all been handled.
        ASSERT_TRUE(run->sink->wait_for_log("[stand-in] done", 20s));
        // Standard error has no done line of its own, so the test waits for its last line and then
        // pauses, giving a wrongly applied marker time to show.
        if (!c.stderr_lines.empty()) {
            ASSERT_TRUE(run->sink->wait_for_log("[vantlock] ERROR: not from stderr", 5s));
            std::this_thread::sleep_for(300ms);
        }
        EXPECT_EQ(steps_after_launch(*run), c.steps);
        EXPECT_EQ(run->manager->status().error, c.error);
        // A run that reaches ready records when it started.
        if (!c.steps.empty() && c.steps.front().first == "ready") {
            EXPECT_TRUE(run->manager->status().started_at.has_value());
        }
    }
}

TEST_F(ApiServerStage, LaunchesWithItsEnvironmentAndLogsEachLaunchAfresh) {
    auto run = prepared_run("ready");
    // This text from an earlier launch must be gone once this launch writes its log.
    testing::write_file(run->data / "logs" / "backend-stdout.log", "left from an earlier launch\n");
    run->start();
    ASSERT_TRUE(run->wait_settled(20s));
    ASSERT_EQ(run->manager->status().phase, ServicePhase::Ready);
    ASSERT_TRUE(
        testing::eventually([&] { return run->output_log().find("[stand-in] done\n") != std::string::npos; }, 5s));

    const auto pid = run->server_pids().at(0);
    const auto data = run->data.string();
    // The whole log, byte for byte: the server's pid, port and working folder, the environment it
    // was given, the two marker lines and its done line.
    const std::string expected =
        "[stand-in] pid=" + std::to_string(pid) + " port=" + std::to_string(run->api_port) +
        " cwd=" + testing::standin_backend().string() +
        "\n[stand-in] env DJANGO_SETTINGS_MODULE=zod_uredovi.settings VANTLOCK_DATA_DIR=" + data +
        " VANTLOCK_DB_PORT=" + std::to_string(run->db_port) + " VANTLOCK_API_PORT=" + std::to_string(run->api_port) +
        " PYTHONUNBUFFERED=1 PYTHONIOENCODING=utf-8 PYTHONPYCACHEPREFIX=" + data +
        "/pycache PYTHONNOUSERSITE=1\n[vantlock] migrating database schema\n"
        "[vantlock] READY\n[stand-in] done\n";
    EXPECT_EQ(run->output_log(), expected);
    const auto logged = run->sink->log_lines();
    ASSERT_GE(logged.size(), 5U);
    // The READY marker is the fourth line printed, after the pid line, the environment line and
    // the migrating line.
    EXPECT_EQ(logged[3], "[vantlock] READY");

    // A restart stops the server, starts a new one and empties the output log again.
    run->manager->restart();
    // The old server is gone as soon as restart returns.
    EXPECT_FALSE(testing::process_alive(pid));
    ASSERT_TRUE(testing::eventually([&] { return run->server_pids().size() == 2; }, 20s));
    const auto second = "pid=" + std::to_string(run->server_pids().at(1));
    ASSERT_TRUE(testing::eventually(
        [&] {
            const auto log = run->output_log();
            return log.find(second) != std::string::npos && log.find("[stand-in] done\n") != std::string::npos;
        },
        20s))
        << run->output_log();
    // The first server's pid line is absent, so the log was emptied before the second launch.
    EXPECT_EQ(run->output_log().find("pid=" + std::to_string(pid)), std::string::npos);
}

TEST_F(ApiServerStage, SilentServerBecomesReadyAtTheFirstHealthyCheckAfterTheGracePeriod) {
    // This mode prints no markers, so only the watcher's health check can make the run ready.
    auto run = prepared_run("silent");
    run->start();
    ASSERT_TRUE(run->wait_settled(30s));
    EXPECT_EQ(run->manager->status().phase, ServicePhase::Ready);
    std::chrono::steady_clock::time_point launched{};
    std::chrono::steady_clock::time_point ready{};
    for (const auto &event : run->sink->events()) {
        const auto phase = testing::json_text_field(event.payload, "phase");
        if (event.name == "backend://status" && phase == "starting_api") {
            launched = event.at;
        } else if (event.name == "backend://status" && phase == "ready") {
            ready = event.at;
        }
    }
    // The gap between the launch and ready events is at least the default 5000 ms health grace.
    EXPECT_GE(ready - launched, 5s);
    // The server's own note of the request comes through its output, possibly after the ready event.
    EXPECT_TRUE(run->sink->wait_for_log("[stand-in] GET /ze-vuv/health 200", 5s));
}

TEST_F(ApiServerStage, Health204IsNeverReadyAndTheStartTimesOut) {
    auto run = prepared_run("health204");
    // The limit is cut to 8 s so the timeout comes quickly; the error text is the same as with the
    // default limit.
    run->options.timings.start_limit = std::chrono::seconds(8);
    run->start();
    ASSERT_TRUE(run->wait_settled(30s));
    const auto status = run->manager->status();
    EXPECT_EQ(status.phase, ServicePhase::Failed);
    EXPECT_EQ(status.error, "Backend start timed out after 10 minutes");
    // No start time is recorded for a run that never became ready.
    EXPECT_EQ(status.started_at, std::nullopt);
    // The server was asked after the grace period, answered 204, and that did not count.
    EXPECT_TRUE(run->sink->wait_for_log("[stand-in] GET /ze-vuv/health 204", 5s));
}

TEST_F(ApiServerStage, EarlyExitFailsAndItsOutputStaysInTheLog) {
    auto run = prepared_run("exit");
    run->start();
    ASSERT_TRUE(run->wait_settled(20s));
    EXPECT_EQ(run->manager->status().error,
              "The backend process exited during startup. Check logs/backend-stdout.log in the data directory.");
    EXPECT_EQ(steps_after_launch(*run), (ApiSteps{{"failed", "Backend failed to start"}}));
    // Each stream's lines reach the log through their own reader, so the check waits for both.
    ASSERT_TRUE(testing::eventually(
        [&] {
            const auto log = run->output_log();
            return log.find("stand-in: cannot start (stdout)\n") != std::string::npos &&
                   log.find("stand-in: cannot start (stderr)\n") != std::string::npos;
        },
        5s))
        << run->output_log();
}

TEST_F(ApiServerStage, InvalidUtf8EndsOnlyThatStreamsReader) {
    auto run = prepared_run("badutf8");
    run->start();
    ASSERT_TRUE(run->sink->wait_for_log("err-after", 20s));
    EXPECT_TRUE(run->sink->wait_for_log("out-before", 5s));
    EXPECT_TRUE(run->sink->wait_for_log("err-before", 5s));
    // Standard output's later lines were written before "err-after": a live reader would have sent them.
    std::this_thread::sleep_for(500ms);
    // Only the standard output reader stopped: later lines on that stream, READY among them, never
    // arrive, while standard error still delivered "err-after".
    const auto logged = run->sink->log_lines();
    const auto seen = [&](const std::string &line) {
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    };
    EXPECT_FALSE(seen("out-after"));
    EXPECT_FALSE(seen("[vantlock] READY"));
    EXPECT_NE(run->manager->status().phase, ServicePhase::Ready);
    const auto log = run->output_log();
    EXPECT_NE(log.find("out-before\n"), std::string::npos);
    EXPECT_NE(log.find("err-after\n"), std::string::npos);
    // The invalid line itself is never written to the log.
    EXPECT_EQ(log.find("bad "), std::string::npos);
    EXPECT_EQ(log.find("out-after"), std::string::npos);
}

TEST_F(ApiServerStage, StopApiEndsAServerThatIgnoresSigterm) {
    auto run = prepared_run("stubborn");
    run->start();
    ASSERT_TRUE(run->wait_settled(20s));
    ASSERT_EQ(run->manager->status().phase, ServicePhase::Ready);
    const auto pid = run->server_pids().at(0);
    ASSERT_TRUE(testing::process_alive(pid));
    // This server ignores SIGTERM, so stop_api must kill it after the terminate grace; the checks
    // show it returns only once the process is gone and the port is closed.
    run->manager->stop_api();
    EXPECT_FALSE(testing::process_alive(pid));
    EXPECT_FALSE(platform::port_accepts(run->api_port, 400ms));
}

TEST_F(ApiServerStage, TakenApiPortMeansReadyWithoutStartingAServer) {
    testing::LoopbackServer other_program;
    auto run = prepared_run("ready");
    run->api_port = other_program.port();
    // The variable hands the manager the same port the other program already listens on.
    run->env->variables["VANTLOCK_API_PORT"] = std::to_string(other_program.port());
    run->start();
    ASSERT_TRUE(run->wait_settled(20s));
    // With the port already answering, the run goes from the launch step straight to ready, with
    // no server output to bring a migrating step.
    EXPECT_EQ(run->steps(), (ApiSteps{{"preparing", "Resolving local services"},
                                      {"starting_api", "Starting the Vantlock backend"},
                                      {"ready", "Backend ready"}}));
    EXPECT_TRUE(run->manager->status().started_at.has_value());

    run->manager->restart();
    ASSERT_TRUE(
        run->sink->wait_for([](const std::vector<testing::RecordedEvent> &events) { return events.size() >= 6; }, 20s));
    EXPECT_EQ(run->manager->status().phase, ServicePhase::Ready);
    // Even after the restart no server was started, so no output log was ever created.
    EXPECT_TRUE(run->server_pids().empty());
    EXPECT_FALSE(fs::exists(run->data / "logs" / "backend-stdout.log"));
}

} // namespace
} // namespace vantlock
