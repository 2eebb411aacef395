#include "backend/backend_manager.hpp"

#include "backend/detached_thread.hpp"
#include "backend/diagnostic_log.hpp"
#include "backend/json_text.hpp"
#include "backend/log_tail.hpp"
#include "backend/start_sequence.hpp"
#include "backend/system_environment.hpp"

#include <chrono>

namespace vantlock {

namespace {

std::uint64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which is clamped to 0 rather than wrapped
    // around.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

} // namespace

BackendManager::BackendManager() : BackendManager(ManagerOptions{}) {}

// When no environment is given, the system one is used.
BackendManager::BackendManager(ManagerOptions options) : m_options(std::move(options)) {
    if (!m_options.environment) {
        m_options.environment = std::make_shared<SystemEnvironment>();
    }
}

BackendManager::~BackendManager() = default;

void BackendManager::attach(std::shared_ptr<EventSink> app) {
    // emit loads the sink afresh each time, so attaching later only reaches events sent
    // afterwards.
    m_app.store(std::move(app));
}

BackendStatus BackendManager::status() const {
    const std::lock_guard lock(m_status_mutex);
    return m_status;
}

// Any phase but Failed clears the earlier error; the copy taken under the lock is what gets logged
// and sent, so each event shows one consistent state.
void BackendManager::set_phase(ServicePhase phase, std::string message) {
    BackendStatus copy;
    {
        const std::lock_guard lock(m_status_mutex);
        m_status.phase = phase;
        m_status.message = std::move(message);
        if (phase != ServicePhase::Failed) {
            m_status.error.reset();
        }
        copy = m_status;
    }
    diagnostic::write(diagnostic::Level::Info,
                      "[backend] " + std::string(phase_text(copy.phase)) + ": " + copy.message);
    emit("backend://status", status_json(copy));
}

void BackendManager::mark_ready() {
    {
        const std::lock_guard lock(m_status_mutex);
        // Returning early when already Ready keeps the first started_at and sends no duplicate
        // event.
        if (m_status.phase == ServicePhase::Ready) {
            return;
        }
        m_status.started_at = unix_seconds_now();
    }
    set_phase(ServicePhase::Ready, "Backend ready");
}

void BackendManager::fail(std::string error) {
    BackendStatus copy;
    {
        const std::lock_guard lock(m_status_mutex);
        m_status.phase = ServicePhase::Failed;
        m_status.message = "Backend failed to start";
        m_status.error = std::move(error);
        copy = m_status;
    }
    diagnostic::write(diagnostic::Level::Error, "[backend] FAILED: " + *copy.error);
    emit("backend://status", status_json(copy));
}

void BackendManager::start() {
    // The increment makes every earlier sequence superseded at once, even one whose thread has not
    // started yet.
    spawn_start_thread(++m_latest_start);
}

void BackendManager::spawn_start_thread(std::uint64_t start_id) {
    spawn_detached([self = shared_from_this(), start_id] { self->run_start_thread(start_id); });
}

void BackendManager::run_start_thread(std::uint64_t start_id) {
    // Held for the whole sequence, so only one start sequence runs at a time; shutdown waits on
    // this same mutex.
    const std::lock_guard sequence(m_sequence_mutex);
    // E.g. two quick start() calls give ids 1 and 2; whichever thread locks first, id 1 returns
    // here and only id 2 does the work.
    if (superseded(start_id)) {
        return; // a newer start sequence is waiting and will do the work
    }
    // A sequence that overlapped the restart may have launched its server after restart's stop_api.
    stop_api();
    auto outcome = run_start_sequence(*this, start_id);
    // A sequence replaced by a restart (or cut short by exit) reports nothing: its successor owns the status.
    if (!outcome && !superseded(start_id)) {
        fail(outcome.error());
    }
}

void BackendManager::restart() {
    // The running sequence and its watcher count as replaced before their server is stopped, so they take
    // its end for the restart it is, not for a crash.
    const auto start_id = ++m_latest_start;
    stop_api();
    {
        // Status is reset to Idle without an event; the new sequence's first set_phase sends the
        // next one.
        const std::lock_guard lock(m_status_mutex);
        m_status.phase = ServicePhase::Idle;
        m_status.error.reset();
    }
    spawn_start_thread(start_id);
}

void BackendManager::stop_api() {
    std::optional<ApiProcess> taken;
    {
        const std::lock_guard lock(m_process_mutex);
        // Swapping under the lock and terminating outside it keeps the grace wait away from the
        // mutex that install_api_process and check_api_process take.
        taken.swap(m_api_process);
    }
    if (taken) {
        taken->process.terminate(m_options.timings.terminate_grace);
    }
}

void BackendManager::shutdown() {
    m_shutting_down = true;
    set_phase(ServicePhase::Stopped, "Shutting down local services");
    // A start in progress sees the flag within moments, stops the program it runs (initdb removes its half
    // cluster then) and ends. Left to run on, it would die with the program between two of its steps.
    std::unique_lock sequence(m_sequence_mutex, std::defer_lock);
    // Whether or not the wait succeeds, shutdown goes on; when it succeeds, the lock is held until
    // shutdown returns, so no sequence runs during the stops below.
    if (!sequence.try_lock_for(m_options.timings.shutdown_wait)) {
        diagnostic::write(diagnostic::Level::Warning, "[backend] the start in progress did not end in time");
    }
    stop_api();
    std::optional<ServicePaths> paths;
    {
        const std::lock_guard lock(m_paths_mutex);
        // The paths are copied under their lock; if discovery never published them, there is no
        // database to stop.
        paths = m_paths;
    }
    if (!paths) {
        return;
    }
    platform::LaunchSpec stop;
    stop.program = paths->pg_bin / "pg_ctl";
    // pg_ctl stops the pgdata folder in fast mode, waiting up to 20 seconds itself, while
    // run_to_end caps the whole run at stop_limit plus grace; its error is not acted on.
    stop.args = {"-D", (paths->data_dir / "pgdata").string(), "-m", "fast", "-w", "-t", "20", "stop"};
    stop.std_in = platform::InputMode::Inherit;
    platform::RunLimit limit;
    limit.time_limit = m_options.timings.stop_limit;
    limit.grace = m_options.timings.terminate_grace;
    std::error_code ignored;
    platform::run_to_end(stop, limit, ignored);
}

std::string BackendManager::log_tail(std::size_t lines) const {
    return log_tail_text(status().data_dir, lines);
}

bool BackendManager::manager_registered() const {
    // False when no sink is attached.
    const auto app = m_app.load();
    return app && app->manager_registered();
}

void BackendManager::emit(std::string_view event, std::string payload) const {
    const auto app = m_app.load();
    if (!app) {
        return;
    }
    try {
        app->emit(event, std::move(payload));
    } catch (...) { // NOLINT(bugprone-empty-catch): a lost event is recovered by the page's status polling
    }
}

void BackendManager::emit_log_line(std::string_view line) {
    // The line is encoded as a JSON string so the payload is valid JSON.
    emit("backend://log", json_string(line));
}

void BackendManager::publish_discovery(const ServicePaths &paths) {
    {
        const std::lock_guard lock(m_status_mutex);
        // The status fields and m_paths are set under separate locks, so a reader may briefly see
        // one updated without the other.
        m_status.data_dir = paths.data_dir.string();
        m_status.backend_dir = paths.backend_dir.string();
        m_status.python = paths.python.string();
        m_status.pg_bin = paths.pg_bin.string();
        m_status.api_port = paths.api_port;
        m_status.pg_port = paths.pg_port;
        m_status.api_base_url = "http://127.0.0.1:" + std::to_string(paths.api_port);
        m_status.log_file = (paths.data_dir / "logs" / "backend.log").string();
    }
    const std::lock_guard lock(m_paths_mutex);
    m_paths = paths;
}

bool BackendManager::install_api_process(platform::ChildProcess process, std::uint64_t start_id) {
    // The new process starts in to_stop: during shutdown it stays there and is terminated below,
    // otherwise the swap puts the previous process there instead.
    std::optional<ApiProcess> to_stop = ApiProcess{std::move(process), start_id};
    bool kept = false;
    {
        const std::lock_guard lock(m_process_mutex);
        // Because shutdown sets the flag before its stop_api takes this mutex, a process offered
        // here is either refused or taken and stopped by that stop_api.
        if (!m_shutting_down) {
            // The new process goes in; whatever was there comes out to be stopped.
            to_stop.swap(m_api_process);
            kept = true;
        }
    }
    if (to_stop) {
        to_stop->process.terminate(m_options.timings.terminate_grace);
    }
    return kept;
}

// Empty when nothing is held, Replaced when a later start installed its own process, otherwise
// Exited or Running from a non-blocking try_wait.
ApiProcessState BackendManager::check_api_process(std::uint64_t start_id) {
    const std::lock_guard lock(m_process_mutex);
    if (!m_api_process) {
        return ApiProcessState::Empty;
    }
    if (m_api_process->start_id != start_id) {
        return ApiProcessState::Replaced;
    }
    std::error_code ignored;
    return m_api_process->process.try_wait(ignored) ? ApiProcessState::Exited : ApiProcessState::Running;
}

bool BackendManager::superseded(std::uint64_t start_id) const {
    // A start id is stale once shutdown begins or any later start or restart has taken a newer id.
    return m_shutting_down || m_latest_start.load() != start_id;
}

} // namespace vantlock
