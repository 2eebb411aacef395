// Figures for `make bench`, printed and never asserted: the launch to "READY", workspace creation, and the
// round trip of a simple workspace GET against the raw SELECTs it runs, under a bounded load from a second
// process. Runs against a throwaway cluster of its own (as an ordinary user: initdb refuses root).
#include "support/engine_process.hpp"
#include "support/http_client.hpp"
#include "support/pg_cluster.hpp"
#include "support/subprocess.hpp"
#include "support/test_paths.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <pqxx/pqxx>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantlock::api::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

// `python -m zod_uredovi.local_server` as the shell runs it, until "[vantlock] READY"; milliseconds.
double launch_to_ready(const TestCluster &cluster, const TempDir &data, std::uint16_t port) {
    ProcessOptions options;
    options.argv = {python_binary().string(), "-m", "zod_uredovi.local_server", "--port", std::to_string(port)};
    options.cwd = backend_dir();
    options.env = {{"VANTLOCK_DATA_DIR", data.path().string()},
                   {"VANTLOCK_DB_PORT", std::to_string(cluster.port())},
                   {"VANTLOCK_API_PORT", std::to_string(port)},
                   {"VANTLOCK_API_ENGINE", engine_binary().string()},
                   {"DJANGO_SETTINGS_MODULE", "zod_uredovi.settings"},
                   {"PYTHONUNBUFFERED", "1"},
                   {"PYTHONNOUSERSITE", "1"},
                   {"PYTHONDONTWRITEBYTECODE", "1"}};
    const auto start = Clock::now();
    Process server(options);
    if (!server.wait_for_line([](const std::string &line) { return line == "[vantlock] READY"; }, 120s)) {
        std::fprintf(stderr, "the server did not start: %s\n", server.stderr_text().c_str());
        std::exit(1);
    }
    const auto elapsed = ms_since(start);
    server.send_signal(SIGTERM);
    server.wait_exit(10s);
    return elapsed;
}

// A second process sending GETs at a bounded rate until killed.
pid_t start_load(std::uint16_t port, const std::string &path, const httplib::Headers &headers, int per_second) {
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    const auto period = std::chrono::microseconds(1000000 / per_second);
    auto next = Clock::now();
    for (;;) {
        (void)client.Get(path, headers);
        next += period;
        std::this_thread::sleep_until(next);
    }
}

// The health check while 200 connections are held open: silent ones, ones stalled halfway through a request
// head, and ones sending a head a byte every 100 ms.
void health_under_held_connections(std::uint16_t port) {
    std::vector<std::unique_ptr<RawConnection>> held;
    std::vector<RawConnection *> slow;
    for (int i = 0; i < 200; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        if (i % 3 == 1) {
            held.back()->send("GET /ze-vuv/health HTTP/1.1\r\nHost: 127");
        } else if (i % 3 == 2) {
            slow.push_back(held.back().get());
        }
    }
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const std::string head = "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        for (std::size_t at = 0; !done; ++at) {
            for (auto *connection : slow) {
                connection->send(at < head.size() ? head.substr(at, 1) : std::string("x"));
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    const std::string health = "GET /ze-vuv/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<double> latencies;
    int failed = 0;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        const auto reply = raw_exchange(port, health, 5s);
        latencies.push_back(ms_since(start));
        failed += reply.received.starts_with("HTTP/1.1 200") ? 0 : 1;
        std::this_thread::sleep_for(20ms);
    }
    done = true;
    sender.join();
    std::printf("health check with 200 slow, stalled and silent connections held open: p50 %.3f ms, max %.3f ms, "
                "%d of 50 unanswered\n",
                percentile(latencies, 0.5), percentile(latencies, 1.0), failed);
}

int run() {
    std::printf("api bench: making a throwaway cluster\n");
    const auto &cluster = TestCluster::shared();

    TempDir data("vantlock-bench");
    cluster.write_password_file(data.path());
    const auto port = free_port();
    const auto cold = launch_to_ready(cluster, data, port);
    std::vector<double> warm;
    for (int i = 0; i < 5; ++i) {
        warm.push_back(launch_to_ready(cluster, data, port));
    }
    std::printf("launch to READY, first start (creates and migrates the databases): %.0f ms\n", cold);
    std::printf("launch to READY, later starts (median of 5): %.0f ms\n", percentile(warm, 0.5));

    EngineProcess engine({.name = "bench"});
    engine.start();
    if (!engine.wait_marker("READY")) {
        std::fprintf(stderr, "the engine did not start:\n%s\n", engine.output().c_str());
        return 1;
    }
    std::vector<double> creation;
    std::vector<double> server_side;
    std::string workspace;
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        const auto posted = engine.http().post_json("/api/v1/local/workspaces/",
                                                    nlohmann::json{{"company", "Bench " + std::to_string(i)},
                                                                   {"email", "b@bench.example"},
                                                                   {"password", "secret"}}
                                                        .dump());
        const auto job = wait_for_job(engine.http(), posted.json()["job_id"]);
        creation.push_back(ms_since(start));
        if (job.value("status", "") != "done") {
            std::fprintf(stderr, "creation failed: %s\n", job.dump().c_str());
            return 1;
        }
        workspace = job["result"]["workspace"].get<std::string>();
        auto connection = cluster.connect(engine.control_database());
        pqxx::nontransaction query(*connection);
        server_side.push_back(query
                                  .exec_params1("SELECT extract(epoch FROM finished_at - started_at) * 1000 FROM jobs "
                                                "WHERE id = $1::uuid",
                                                job["job_id"].get<std::string>())[0]
                                  .as<double>());
    }
    std::printf("workspace creation, POST to job done (median of 10): %.0f ms\n", percentile(creation, 0.5));
    std::printf("  of which the job itself (clone, administrator, registration): %.0f ms; the rest is the password "
                "hash and polling\n",
                percentile(server_side, 0.5));

    const auto path = "/api/v1/client/" + workspace + "/ds_services/data-version";
    const auto signed_in = engine.http().post_json("/api/v1/client/" + workspace + "/users/login/",
                                                   R"({"email": "b@bench.example", "password": "secret"})");
    if (signed_in.status != 200) {
        std::fprintf(stderr, "sign-in failed: %s\n", signed_in.body.c_str());
        return 1;
    }
    const httplib::Headers bearer{{"Authorization", "Bearer " + signed_in.json()["access"].get<std::string>()}};
    constexpr int kLoad = 100;
    const pid_t loader = start_load(engine.port(), path, bearer, kLoad);
    httplib::Client client("127.0.0.1", engine.port());
    client.set_keep_alive(true);
    for (int i = 0; i < 200; ++i) {
        (void)client.Get(path, bearer);
    }
    std::vector<double> round_trips;
    for (int i = 0; i < 3000; ++i) {
        const auto start = Clock::now();
        const auto reply = client.Get(path, bearer);
        round_trips.push_back(ms_since(start));
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "GET failed\n");
            ::kill(loader, SIGKILL);
            return 1;
        }
    }
    // The same two statements the handler runs, each on its own without a transaction as the handler runs them,
    // on kept connections, as a tight libpq loop.
    std::string database = engine.workspace_prefix() + workspace;
    std::replace(database.begin(), database.end(), '-', '_');
    auto workspace_connection = cluster.connect(database);
    auto control_connection = cluster.connect(engine.control_database());
    workspace_connection->prepare("version", "SELECT epoch || '.' || counter FROM data_version");
    control_connection->prepare("running",
                                "SELECT count(*) FROM jobs WHERE workspace = $1 AND status IN ('queued', 'running')");
    std::vector<double> selects;
    for (int i = 0; i < 3200; ++i) {
        const auto start = Clock::now();
        {
            pqxx::nontransaction read(*workspace_connection);
            read.exec_prepared1("version");
        }
        {
            pqxx::nontransaction read(*control_connection);
            read.exec_prepared1("running", workspace);
        }
        if (i >= 200) {
            selects.push_back(ms_since(start));
        }
    }
    ::kill(loader, SIGKILL);
    ::waitpid(loader, nullptr, 0);
    const auto get_p50 = percentile(round_trips, 0.5);
    const auto select_p50 = percentile(selects, 0.5);
    std::printf("workspace GET ds_services/data-version under %d req/s from a second process: p50 %.3f ms, p95 %.3f "
                "ms (3000 requests)\n",
                kLoad, get_p50, percentile(round_trips, 0.95));
    std::printf("the raw SELECTs it runs (libpq, prepared, kept connections): p50 %.3f ms, p95 %.3f ms\n", select_p50,
                percentile(selects, 0.95));
    std::printf("ratio GET / raw SELECTs (p50): %.2f; the server's own share (p50 difference): %.3f ms\n",
                get_p50 / select_p50, get_p50 - select_p50);
    health_under_held_connections(engine.port());
    engine.stop();
    return 0;
}

} // namespace
} // namespace vantlock::api::testing

int main() {
    return vantlock::api::testing::run();
}
