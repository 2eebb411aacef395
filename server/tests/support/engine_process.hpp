#pragma once

#include "support/http_client.hpp"
#include "support/pg_cluster.hpp"
#include "support/subprocess.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantlock::api::testing {

struct EngineOptions {
    // Isolates a test's databases on the shared cluster: "<name>_control", "<name>_template", "<name>_ws_".
    std::string name{};
    nlohmann::json settings = nlohmann::json::object(); // more settings, over the isolating ones
    std::vector<std::pair<std::string, std::string>> env{};
    bool write_password_file = true;
};

// The engine binary run against the shared test cluster, the way the launcher would run it.
class EngineProcess {
public:
    explicit EngineProcess(EngineOptions options);
    ~EngineProcess();
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;
    EngineProcess(EngineProcess &&) = delete;
    EngineProcess &operator=(EngineProcess &&) = delete;

    // Starts and waits for "[vantlock] READY"; fails the test (with the engine's output) otherwise.
    void start_ready();
    // Starts without waiting.
    void start();
    // Waits for a marker line starting with `prefix` after "[vantlock] ".
    bool wait_marker(const std::string &prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // SIGTERM and wait; the exit code.
    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void kill();

    Process &process() { return *m_process; }
    std::uint16_t port() const { return m_port; }
    HttpClient http() const { return HttpClient(m_port); }
    const std::filesystem::path &data_dir() const { return m_data_dir.path(); }
    std::string control_database() const { return m_options.name + "_control"; }
    std::string template_database() const { return m_options.name + "_template"; }
    std::string workspace_prefix() const { return m_options.name + "_ws_"; }
    std::string output() const; // stdout and stderr, for failure messages
    nlohmann::json settings() const;

private:
    EngineOptions m_options;
    TempDir m_data_dir{"vantlock-data"};
    std::uint16_t m_port;
    std::unique_ptr<Process> m_process;
};

// Polls the creation job until it leaves "running"; the last answer.
nlohmann::json wait_for_job(const HttpClient &http, const std::string &job_id,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace vantlock::api::testing
