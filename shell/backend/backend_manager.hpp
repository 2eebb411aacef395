#pragma once

#include "backend/backend_status.hpp"
#include "backend/event_sink.hpp"
#include "backend/start_options.hpp"
#include "platform/posix/child_process.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock {

// The result of the startup watcher's look at the API process slot.
enum class ApiProcessState { Running, Exited, Empty, Replaced };

// The one owner of the local services: their status, the paths discovery resolved and the running API
// server process, each under its own lock (never two held together; events go out after the lock is
// released). Always held by std::shared_ptr: the threads it starts share it.
class BackendManager : public std::enable_shared_from_this<BackendManager> {
public:
    BackendManager(); // idle, "Not started"
    explicit BackendManager(ManagerOptions options);
    BackendManager(const BackendManager &) = delete;
    BackendManager &operator=(const BackendManager &) = delete;
    BackendManager(BackendManager &&) = delete;
    BackendManager &operator=(BackendManager &&) = delete;
    ~BackendManager();

    // The application handle; no events are sent before it is attached.
    void attach(std::shared_ptr<EventSink> app);

    [[nodiscard]] BackendStatus status() const;
    void set_phase(ServicePhase phase, std::string message);
    void mark_ready();
    void fail(std::string error);

    void start(); // spawns the detached start thread and returns
    void restart();
    void stop_api();
    // Ends a start in progress (bounded by the timings' shutdown_wait: its child is stopped meanwhile), stops
    // the API server, then blocks until pg_ctl has stopped the cluster (at most its 20 s).
    void shutdown();
    [[nodiscard]] std::string log_tail(std::size_t lines = 200) const;

    // --- for the start sequence and the threads it leaves behind ---

    [[nodiscard]] const ManagerOptions &options() const { return m_options; }
    [[nodiscard]] const DiscoveryEnvironment &environment() const { return *m_options.environment; }
    [[nodiscard]] bool manager_registered() const;
    void emit_log_line(std::string_view line);
    // Sets the resolved fields of the status (no event: the next phase change carries them) and stores
    // the paths for shutdown.
    void publish_discovery(const ServicePaths &paths);
    // Puts the just-started API server into the slot; a process still there is taken out and stopped. Once
    // shutdown has begun the new process is stopped instead. False when the new process was not kept.
    bool install_api_process(platform::ChildProcess process, std::uint64_t start_id);
    // Under the process lock: how the API server started by start sequence `start_id` is doing.
    ApiProcessState check_api_process(std::uint64_t start_id);
    // True when a newer start sequence has been asked for, or shutdown has begun: the sequence `start_id`
    // then ends quietly at its next step, and the status belongs to whoever replaced it.
    [[nodiscard]] bool superseded(std::uint64_t start_id) const;

private:
    struct ApiProcess {
        platform::ChildProcess process;
        std::uint64_t start_id = 0;
    };

    void emit(std::string_view event, std::string payload) const;
    void spawn_start_thread(std::uint64_t start_id);
    void run_start_thread(std::uint64_t start_id);

    ManagerOptions m_options;
    std::atomic<std::shared_ptr<EventSink>> m_app;

    mutable std::mutex m_status_mutex;
    BackendStatus m_status;

    mutable std::mutex m_paths_mutex;
    std::optional<ServicePaths> m_paths;

    std::mutex m_process_mutex;
    std::optional<ApiProcess> m_api_process;

    // Start sequences never overlap: each start thread holds this for its whole run, and shutdown waits on it
    // for a bounded time. It is not one of the three slot locks and is never taken while one of them is held.
    std::timed_mutex m_sequence_mutex;
    std::atomic<std::uint64_t> m_latest_start{0};
    std::atomic<bool> m_shutting_down{false};
};

} // namespace vantlock
