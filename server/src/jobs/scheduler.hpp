#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantlock::api {

class PoolSet;

// Periodic work inside the API server. Each schedule's body queues jobs (it does no long work itself); its row in
// the control database says whether it is enabled, when it last ran and when it runs next. A schedule is due when
// its next run has come: it then runs once, however many intervals were missed, and its next run is one interval
// from now. The clock is injected so that tests can move time instead of waiting for it.
class Scheduler {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    struct Schedule {
        std::string name;
        std::string description;
        std::chrono::seconds every;
        std::function<int()> body; // answers how many jobs it queued
    };

    Scheduler(
        PoolSet &pools, std::string control_database, Clock clock = [] { return std::chrono::system_clock::now(); });
    ~Scheduler();
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;
    Scheduler(Scheduler &&) = delete;
    Scheduler &operator=(Scheduler &&) = delete;

    // Before start(): writes the schedule's row (a new one is due at once), keeping a paused one paused.
    void add(Schedule schedule);
    void start(std::chrono::milliseconds tick = std::chrono::seconds(15));
    void stop();
    bool running() const { return m_running; }

    // Runs every enabled schedule that is due; answers their names.
    std::vector<std::string> run_due();
    // Runs one schedule now, enabled or not; false when there is no such schedule.
    bool run_now(std::string_view name);
    // false when there is no such schedule.
    bool set_enabled(std::string_view name, bool enabled);
    // {running, results: [{name, description, every_seconds, enabled, last_run, last_status, next_run}]}
    nlohmann::json list() const;

private:
    void run(const Schedule &schedule);

    PoolSet &m_pools;
    std::string m_control_database;
    Clock m_clock;
    std::vector<Schedule> m_schedules;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

} // namespace vantlock::api
