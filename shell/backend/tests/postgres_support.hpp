#pragma once

#include "backend/backend_manager.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// What the start-sequence tests share: the real PostgreSQL programs, one initialised cluster per test
// process to copy from, and one run of the manager in its own data folder.
namespace vantlock::testing {

const std::filesystem::path &postgres_bin();
const std::filesystem::path &standin_backend();

// Copies the process's template cluster (made once with initdb) to `pgdata`.
void copy_template_cluster(const std::filesystem::path &pgdata);

// A copy of the template cluster, started on a free port for the object's lifetime.
class RunningCluster {
public:
    RunningCluster();
    RunningCluster(const RunningCluster &) = delete;
    RunningCluster &operator=(const RunningCluster &) = delete;
    RunningCluster(RunningCluster &&) = delete;
    RunningCluster &operator=(RunningCluster &&) = delete;
    ~RunningCluster();
    std::uint16_t port() const { return m_port; }

private:
    TempDir m_dir;
    std::uint16_t m_port;
};

// Sets environment variables for the children the manager starts, and restores them afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ScopedEnv(ScopedEnv &&) = delete;
    ScopedEnv &operator=(ScopedEnv &&) = delete;
    ~ScopedEnv();
    void set(const std::string &name, const std::string &value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// One manager in a fresh data folder with the stand-in backend, the real PostgreSQL programs and free ports.
// The manager is shut down (API server and cluster stopped) when the run ends.
struct StartRun {
    TempDir root;
    std::filesystem::path data = root / "data";
    std::uint16_t api_port = free_port();
    std::uint16_t db_port;
    std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
    ManagerOptions options;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<BackendManager> manager;
    ScopedEnv child_env;

    explicit StartRun(std::uint16_t database_port = free_port());
    StartRun(const StartRun &) = delete;
    StartRun &operator=(const StartRun &) = delete;
    StartRun(StartRun &&) = delete;
    StartRun &operator=(StartRun &&) = delete;
    ~StartRun();

    // Marks "pgdata" as an existing cluster without creating one (for runs whose database port is served).
    void fake_existing_cluster() const;
    // Creates the manager from `env` and `options` and starts it.
    void start();
    // Waits for the first status event with phase ready or failed; false on time-out.
    bool wait_settled(std::chrono::milliseconds timeout) const;
    std::vector<int> server_pids() const; // every stand-in server started, in order
    std::string output_log() const;       // logs/backend-stdout.log
    // The (phase, message) pairs of the status events.
    std::vector<std::pair<std::string, std::string>> steps() const;
};

bool process_alive(int pid);

} // namespace vantlock::testing
