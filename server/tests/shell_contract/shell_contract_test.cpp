// The launch contract with the real shell: its start sequence makes the cluster (asking our secrets module
// for the password), starts it, launches `python -m zod_uredovi.local_server`, and follows our marker lines
// to `ready`.
#include "backend/backend_manager.hpp"
#include "backend/start_options.hpp"
#include "support/http_client.hpp"
#include "support/test_paths.hpp"
#include "tests/test_support.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vantlock::api::testing {
namespace {

using namespace std::chrono_literals;

TEST(ShellContractTest, TheShellReachesReadyThroughTheReadyMarker) {
    TempDir data("vantlock-shell-data");
    const auto api_port = free_port();
    const auto db_port = free_port();
    // The shell hands its own environment to the server; the engine is found through it.
    ::setenv("VANTLOCK_API_ENGINE", engine_binary().c_str(), 1); // NOLINT(concurrency-mt-unsafe): before threads

    auto environment = std::make_shared<vantlock::testing::MapEnvironment>();
    environment->variables = {
        {"VANTLOCK_DATA_DIR", data.path().string()},     {"VANTLOCK_BACKEND_DIR", backend_dir().string()},
        {"VANTLOCK_PYTHON", python_binary().string()},   {"VANTLOCK_PG_BIN", postgres_bin().string()},
        {"VANTLOCK_API_PORT", std::to_string(api_port)}, {"VANTLOCK_DB_PORT", std::to_string(db_port)},
    };
    ManagerOptions options;
    options.environment = environment;
    auto manager = std::make_shared<BackendManager>(options);
    auto sink = std::make_shared<vantlock::testing::RecordingSink>();
    manager->attach(sink);

    manager->start();
    const bool ready = sink->wait_for_phase("ready", 180s);
    std::string log;
    for (const auto &line : sink->log_lines()) {
        log += "  " + line + "\n";
    }
    if (!ready) {
        manager->shutdown();
        FAIL() << "phases: " << ::testing::PrintToString(sink->phases()) << "\nserver output:\n" << log;
    }

    // "migrating" and "ready" both come from our markers; the watcher alone could not be this quick, since it
    // waits more than 5 s after the launch before its first health check.
    const auto events = sink->events();
    std::optional<std::chrono::steady_clock::time_point> launched;
    std::optional<std::chrono::steady_clock::time_point> readied;
    for (const auto &event : events) {
        if (event.name != "backend://status") {
            continue;
        }
        const auto phase = vantlock::testing::json_text_field(event.payload, "phase");
        if (phase == "starting_api" && !launched) {
            launched = event.at;
        }
        if (phase == "ready" && !readied) {
            readied = event.at;
        }
    }
    const auto phases = sink->phases();
    EXPECT_NE(std::find(phases.begin(), phases.end(), "init_db"), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), "migrating"), phases.end()) << log;
    ASSERT_TRUE(launched && readied);
    EXPECT_LT(*readied - *launched, 5s) << "ready came from the watcher, not from the READY marker\n" << log;

    const auto health =
        raw_exchange(api_port, "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(health.received.starts_with("HTTP/1.1 200"));
    const auto created = HttpClient(api_port).post_json(
        "/api/v1/local/workspaces/", R"({"company": "Shell Co", "email": "s@shell.example", "password": "secret"})",
        {{"Origin", "app://localhost"}});
    EXPECT_EQ(created.status, 202) << created.body;
    EXPECT_EQ(created.header("Access-Control-Allow-Origin"), "app://localhost");

    manager->shutdown();
    EXPECT_FALSE(raw_exchange(api_port, "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1s)
                     .received.starts_with("HTTP/1.1 200"))
        << "the server ended with the shell";
}

} // namespace
} // namespace vantlock::api::testing
