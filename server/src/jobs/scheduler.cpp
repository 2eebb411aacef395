/*
 * Runs named periodic schedules on one background thread and records each run in the control
 * database's `schedules` table. add() upserts a row and keeps the schedule in memory; start()
 * loops over run_due(), which asks the database which rows are due and then runs the matching
 * in-memory schedules through run(). run() calls the body, logs the outcome and writes last_run,
 * last_status and next_run. Times go to PostgreSQL as microseconds since the epoch taken from the
 * injected clock, so tests that move the clock move every stored time with it.
 */
#include "jobs/scheduler.hpp"

#include "app/logging.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api {

namespace {

// The injected clock's time as PostgreSQL text (UTC, microseconds).
std::string timestamp_text(std::chrono::system_clock::time_point when) {
    // The result is a decimal count of microseconds: 1.5 seconds after the epoch becomes
    // "1500000", which to_timestamp turns back into a time by dividing by 1,000,000.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    return std::to_string(micros);
}

// Used for a second parameter in run(), where $1 is the schedule's name and $2 the microsecond
// text.
constexpr std::string_view kAt = "to_timestamp($2::bigint / 1000000.0)";

} // namespace

Scheduler::Scheduler(PoolSet &pools, std::string control_database, Clock clock)
    : m_pools(pools), m_control_database(std::move(control_database)), m_clock(std::move(clock)) {}

Scheduler::~Scheduler() {
    stop();
}

void Scheduler::add(Schedule schedule) {
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    // The conflict update leaves enabled and next_run alone, so re-adding a paused schedule keeps
    // it paused and an existing one keeps its next run.
    work.exec_params0("INSERT INTO schedules (name, description, every_seconds) VALUES ($1, $2, $3) ON CONFLICT (name) "
                      "DO UPDATE SET description = EXCLUDED.description, every_seconds = EXCLUDED.every_seconds",
                      schedule.name, schedule.description, static_cast<int>(schedule.every.count()));
    work.commit();
    // The schedule is kept only after its row committed; if the insert throws, it is never run.
    m_schedules.push_back(std::move(schedule));
}

void Scheduler::start(std::chrono::milliseconds tick) {
    m_stopping = false;
    m_running = true;
    m_thread = std::thread([this, tick] {
        for (;;) {
            // Each tick's errors are logged and swallowed so that one bad tick does not end the
            // thread.
            try {
                run_due();
            } catch (const std::exception &error) {
                log_error("scheduler: " + one_line(error.what()));
            }
            std::unique_lock lock(m_mutex);
            // The predicate reads m_stopping under the mutex, so a stop() that arrives before or
            // during the wait is seen; true means stopping, false means the tick passed.
            if (m_wake.wait_for(lock, tick, [this] { return m_stopping; })) {
                break;
            }
        }
        m_running = false;
    });
}

void Scheduler::stop() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock so the waiting thread cannot check the flag, miss this change and
        // then sleep through the notify.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Without a started thread there is nothing to join, so the destructor may call stop() after
    // no start() or after a stop().
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = false;
}

std::vector<std::string> Scheduler::run_due() {
    std::vector<std::string> due;
    {
        // The lease lives only in this block, so its connection is given back before the bodies
        // run and run() leases its own.
        auto lease = m_pools.lease(m_control_database);
        pqxx::read_transaction read(*lease);
        for (const auto &row : read.exec_params("SELECT name FROM schedules WHERE enabled AND (next_run IS NULL OR "
                                                "next_run <= to_timestamp($1::bigint / 1000000.0))",
                                                timestamp_text(m_clock()))) {
            due.push_back(row[0].as<std::string>());
        }
    }
    std::vector<std::string> ran;
    // Only schedules added in this process run, in the order they were added; a due row whose name
    // has no schedule here is ignored.
    for (const auto &schedule : m_schedules) {
        if (std::find(due.begin(), due.end(), schedule.name) != due.end()) {
            run(schedule);
            ran.push_back(schedule.name);
        }
    }
    return ran;
}

bool Scheduler::run_now(std::string_view name) {
    for (const auto &schedule : m_schedules) {
        if (schedule.name == name) {
            run(schedule);
            return true;
        }
    }
    return false;
}

void Scheduler::run(const Schedule &schedule) {
    // Taken before the body runs, so next_run is one interval from the start: with every = 3600 s
    // and now = t, next_run becomes t + 3600 s whether the body succeeded or failed.
    const auto now = m_clock();
    std::string status = "SUCCESS";
    try {
        const auto queued = schedule.body();
        log_info("schedule " + schedule.name + ": queued " + std::to_string(queued) + " job(s)");
    } catch (const std::exception &error) {
        status = "FAILURE";
        log_error("schedule " + schedule.name + " failed: " + one_line(error.what()));
    }
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    // A database error here is not caught, so it reaches the caller (the thread loop logs it).
    work.exec_params0("UPDATE schedules SET last_run = " + std::string(kAt) + ", last_status = $3, next_run = " +
                          std::string(kAt) + " + make_interval(secs => every_seconds) WHERE name = $1",
                      schedule.name, timestamp_text(now), status);
    work.commit();
}

bool Scheduler::set_enabled(std::string_view name, bool enabled) {
    auto lease = m_pools.lease(m_control_database);
    pqxx::work work(*lease);
    const auto changed =
        work.exec_params0("UPDATE schedules SET enabled = $2 WHERE name = $1", std::string(name), enabled);
    work.commit();
    // Only the table is checked, so this answers true for any row with that name, including one no
    // schedule here was added for.
    return changed.affected_rows() > 0;
}

nlohmann::json Scheduler::list() const {
    auto lease = m_pools.lease(m_control_database);
    pqxx::read_transaction read(*lease);
    auto results = nlohmann::json::array();
    for (const auto &schedule : m_schedules) {
        // One query per added schedule; a schedule whose row is missing is left out of the
        // results.
        const auto rows = read.exec_params(
            "SELECT json_build_object('name', name, 'description', description, 'every_seconds', every_seconds, "
            "'enabled', enabled, 'last_run', last_run, 'last_status', last_status, 'next_run', next_run)::text FROM "
            "schedules WHERE name = $1",
            schedule.name);
        if (!rows.empty()) {
            results.push_back(nlohmann::json::parse(rows[0][0].as<std::string>()));
        }
    }
    return {{"running", m_running.load()}, {"results", results}};
}

} // namespace vantlock::api
