#include "app/engine.hpp"

#include "app/logging.hpp"
#include "app/markers.hpp"
#include "app/modules.hpp"
#include "app/router.hpp"
#include "app/services.hpp"
#include "auth/access_gate.hpp"
#include "auth/caller_cache.hpp"
#include "auth/login_throttle.hpp"
#include "auth/sign_in_failures.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/database_admin.hpp"
#include "db/health_probe.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "http/access_policy.hpp"
#include "http/dispatcher.hpp"
#include "http/http_server.hpp"
#include "http/static_files.hpp"
#include "jobs/job_queue.hpp"
#include "jobs/scheduler.hpp"
#include "tenancy/workspace_directory.hpp"

#include <csignal>
#include <cstdlib>
#include <pqxx/pqxx>
#include <thread>

namespace vantlock::api {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One engine per control database (advisory locks belong to the database they are taken in): held for the
// engine's life on a connection of its own. It is what makes it safe to treat every job found running at
// start as interrupted.
constexpr long long kEngineLockKey = 0x766c61706931LL;
constexpr auto kEngineLockWait = std::chrono::seconds(10);
constexpr auto kMaintenancePeriod = milliseconds(30000);
constexpr auto kPoolIdleLimit = std::chrono::seconds(120);
// A creation job is polled for a minute or two; a month of history is plenty for anyone looking back.
constexpr auto kKeepFinishedJobs = std::chrono::hours(24 * 30);
// SIGTERM must end the process within about a second, even with a request or a job still running.
constexpr auto kStopLimit = milliseconds(1200);

// The stop signals are blocked in every thread and taken synchronously here, so no handler runs at an
// arbitrary point of another thread.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
        // A closed standard output or a peer that went away must give a write error, not end the process.
        (void)std::signal(SIGPIPE, SIG_IGN);
    }

    // True when a stop signal arrives within `timeout`.
    bool wait_for(milliseconds timeout) const {
        timespec limit{};
        limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
        limit.tv_nsec = static_cast<long>((timeout.count() % 1000) * 1000000);
        for (;;) {
            const int signal = sigtimedwait(&m_set, nullptr, &limit);
            if (signal > 0) {
                return true;
            }
            if (errno != EINTR) {
                return false;
            }
        }
    }

private:
    sigset_t m_set{};
};

std::string first_line(std::string_view text) {
    auto line = text.substr(0, text.find('\n'));
    if (line.starts_with("ERROR:")) {
        line.remove_prefix(6);
    }
    if (line.starts_with("FATAL:")) {
        line.remove_prefix(6);
    }
    return one_line(trim(line));
}

int fail_start(std::string_view reason) {
    marker_error(reason);
    flush_log();
    return 1;
}

std::string where(const EngineConfig &config) {
    return config.database.host + ":" + std::to_string(config.database.port);
}

// PostgreSQL accepts TCP a moment before it accepts queries ("the database system is starting up"), and
// the shell may start us right after the port opened: retry until the limit, except for a refused password,
// which no retry will cure.
Result<std::unique_ptr<pqxx::connection>> connect_with_retry(const EngineConfig &config, const std::string &database,
                                                             const StopSignals &signals, bool &stop_requested) {
    const auto deadline = Clock::now() + std::chrono::seconds(config.db_connect_retry_seconds);
    bool announced = false;
    for (;;) {
        try {
            return std::make_unique<pqxx::connection>(connection_string(config.database, database));
        } catch (const pqxx::broken_connection &error) {
            const auto reason = first_line(error.what());
            if (classify_connect_error(reason) == ConnectFailure::AuthenticationRefused) {
                return failed("the database at " + where(config) + " refused the login of user " +
                              config.database.user + ": " + reason);
            }
            if (Clock::now() >= deadline) {
                return failed("the database at " + where(config) + " could not be reached within " +
                              std::to_string(config.db_connect_retry_seconds) + " s: " + reason);
            }
            if (!announced) {
                announced = true;
                marker("Waiting for the database");
                log_warn("database not ready yet: " + reason);
            }
            if (signals.wait_for(milliseconds(300))) {
                stop_requested = true;
                return failed(std::string("stopped while waiting for the database"));
            }
        }
    }
}

std::unique_ptr<pqxx::connection> connect(const EngineConfig &config, const std::string &database) {
    return std::make_unique<pqxx::connection>(connection_string(config.database, database));
}

void ensure_database(pqxx::connection &admin, const std::string &name) {
    if (database_exists(admin, name)) {
        return;
    }
    try {
        create_database(admin, name, std::nullopt);
        log_info("created the database " + name);
    } catch (const pqxx::sql_error &error) {
        if (error.sqlstate() != "42P04") { // made by someone else in the meantime: fine
            throw;
        }
    }
}

Outcome take_engine_lock(pqxx::connection &connection, const StopSignals &signals, bool &stop_requested) {
    const auto deadline = Clock::now() + kEngineLockWait;
    for (;;) {
        {
            pqxx::nontransaction query(connection);
            if (query.exec_params1("SELECT pg_try_advisory_lock($1)", kEngineLockKey)[0].as<bool>()) {
                return Done{};
            }
        }
        if (Clock::now() >= deadline) {
            return failed(std::string("another API server is already using this control database"));
        }
        if (signals.wait_for(milliseconds(200))) {
            stop_requested = true;
            return failed(std::string("stopped while waiting for another API server to end"));
        }
    }
}

// Sessions of a predecessor that was killed can still be running a statement: a clone that holds the
// template (our template migration would wait for it), an update holding row locks the recovery needs.
// We hold the engine lock, so every other engine session on our databases is such a leftover: end them
// rather than wait for them.
void end_leftover_sessions(pqxx::connection &connection, const EngineConfig &config, int other_own_pid) {
    const std::string filter = "application_name = $1 AND pid <> pg_backend_pid() AND pid <> $2 "
                               "AND (datname IN ($3, $4) OR left(datname, length($5)) = $5)";
    const auto count_or_end = [&](pqxx::nontransaction &query, const std::string &what) {
        return query.exec_params("SELECT " + what + " FROM pg_stat_activity WHERE " + filter,
                                 std::string(kApplicationName), other_own_pid, config.control_database,
                                 config.template_database, config.workspace_database_prefix);
    };
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    pqxx::nontransaction query(connection);
    const auto ended = count_or_end(query, "pg_terminate_backend(pid)");
    if (ended.empty()) {
        return;
    }
    log_warn("ended " + std::to_string(ended.size()) + " database session(s) left by an earlier server");
    while (Clock::now() < deadline) {
        const auto left = count_or_end(query, "count(*)")[0][0].as<long long>();
        if (left == 0) {
            return;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
}

void migrate_template(const EngineConfig &config) {
    // A short-lived connection of its own: nobody may stay connected to a template, or cloning it fails.
    auto connection = connect(config, config.template_database);
    const auto report = migrate(*connection, workspace_migrations(), "workspace template");
    log_info("workspace template at schema version " + std::to_string(report.version));
}

// One workspace that cannot be opened must not take the others down with it: it is left out, and the log,
// the workspace list and the status say so.
void migrate_workspaces(const EngineConfig &config, WorkspaceDirectory &directory) {
    for (const auto &workspace : directory.ready_workspaces()) {
        std::string reason;
        try {
            auto connection = connect(config, workspace.database);
            migrate(*connection, workspace_migrations(), "database of workspace " + workspace.id);
            continue;
        } catch (const MigrationError &error) {
            reason = one_line(error.what());
        } catch (const pqxx::broken_connection &error) {
            reason = "its database " + workspace.database + " could not be opened: " + first_line(error.what());
        } catch (const pqxx::failure &error) {
            reason = "its database " + workspace.database + " failed: " + first_line(error.what());
        }
        log_error("workspace " + workspace.id + " (" + workspace.company + ") is not available: " + reason);
        directory.mark_unavailable(workspace, reason);
    }
}

void start_stop_watchdog() {
    std::thread([] {
        std::this_thread::sleep_for(kStopLimit);
        log_warn("requests or jobs still running after the stop limit; exiting now");
        flush_log();
        std::_Exit(0);
    }).detach();
}

} // namespace

int run_engine(EngineConfig config) {
    const StopSignals signals; // before any thread exists, so that every thread inherits the mask
    open_log(config.log_file(), config.log_level);
    log_info(std::string("vantlock-api ") + VANTLOCK_API_VERSION +
             " starting on 127.0.0.1:" + std::to_string(config.api_port) + ", data folder " + config.data_dir.string());
    marker("Starting the API server");

    auto password = read_password_file(config.password_file());
    if (!password) {
        return fail_start(password.error());
    }
    config.database.password = std::move(*password);
    auto tokens = TokenSigner::from_data_dir(config.data_dir, std::chrono::minutes(config.access_token_minutes));
    if (!tokens) {
        return fail_start(tokens.error());
    }

    marker("Connecting to the database");
    bool stop_requested = false;
    auto admin = connect_with_retry(config, "postgres", signals, stop_requested);
    if (stop_requested) {
        return 0;
    }
    if (!admin) {
        return fail_start(admin.error());
    }

    marker("migrating");
    std::unique_ptr<pqxx::connection> engine_lock;
    std::string server_version;
    try {
        {
            pqxx::nontransaction query(**admin);
            server_version = query.exec1("SHOW server_version")[0].as<std::string>();
        }
        ensure_database(**admin, config.control_database);
        engine_lock = connect(config, config.control_database);
        if (auto locked = take_engine_lock(*engine_lock, signals, stop_requested); !locked) {
            return stop_requested ? 0 : fail_start(locked.error());
        }
        end_leftover_sessions(*engine_lock, config, (*admin)->backendpid());
        migrate(*engine_lock, control_migrations(), "control database");
        ensure_database(**admin, config.template_database);
        migrate_template(config);
    } catch (const MigrationError &error) {
        return fail_start(error.what());
    } catch (const pqxx::failure &error) {
        return fail_start("database set-up failed: " + first_line(error.what()));
    }
    admin->reset();

    PoolSet pools(config.database, static_cast<std::size_t>(config.db_pool_size));
    WorkspaceDirectory directory(pools, config.control_database);
    const LoginThrottle::Limits throttle_limits{static_cast<std::size_t>(config.login_failures_per_account),
                                                static_cast<std::size_t>(config.login_failures_machine_wide),
                                                std::chrono::minutes(config.login_throttle_minutes)};
    SignInFailureStore failure_store(pools, config.control_database, throttle_limits.window);
    std::optional<LoginThrottle> throttle;
    try {
        throttle.emplace(throttle_limits, &failure_store);
    } catch (const pqxx::failure &error) {
        return fail_start("could not read the failed sign-ins: " + first_line(error.what()));
    }
    JobQueue jobs(pools, config.control_database, config.job_workers);
    Scheduler scheduler(pools, config.control_database);
    HealthProbe health(config.database, config.control_database);
    CallerCache callers(std::chrono::seconds(config.access_recheck_seconds));
    const AccessGate gate(pools, *tokens, callers);
    Services services{config,  pools,     directory, jobs,    scheduler,     health,
                      *tokens, *throttle, gate,      callers, server_version};
    register_job_kinds(jobs, services);
    try {
        jobs.recover_interrupted();
        migrate_workspaces(config, directory);
        register_schedules(scheduler, services);
    } catch (const MigrationError &error) {
        return fail_start(error.what());
    } catch (const pqxx::failure &error) {
        return fail_start("database set-up failed: " + first_line(error.what()));
    }

    Router router;
    register_routes(router, services);
    const AccessPolicy access(config.api_port, config.cors_extra_origins);
    const StaticFiles static_files(config.web_dist);
    if (!config.web_dist.empty() && !static_files.enabled()) {
        log_warn("browser mode is off: " + config.web_dist.string() + " is not a folder");
    }
    std::error_code ignored;
    // Uploads live only as long as their request: whatever is here was left by a server that was killed.
    std::filesystem::remove_all(config.upload_dir(), ignored);
    std::filesystem::create_directories(config.upload_dir(), ignored);
    std::filesystem::permissions(config.upload_dir(), std::filesystem::perms::owner_all, ignored);
    const Dispatcher dispatcher(
        router, access, static_files, [&directory](std::string_view id) { return directory.find(id); },
        [&gate](RequestContext &ctx) { gate.check(ctx); }, {config.json_body_limit, config.upload_limit});

    HttpSettings http;
    http.port = config.api_port;
    http.threads = config.http_threads;
    http.keep_alive = std::chrono::seconds(config.keep_alive_seconds);
    http.max_payload = std::max(config.json_body_limit, config.upload_limit);
    http.upload_dir = config.upload_dir();
    HttpServer server(http, dispatcher);
    if (auto bound = server.bind(); !bound) {
        return fail_start(bound.error());
    }
    server.start();
    jobs.start();
    scheduler.start();
    log_info("serving " + std::to_string(router.routes().size()) +
             " routes on 127.0.0.1:" + std::to_string(config.api_port) +
             (static_files.enabled() ? ", browser mode from " + static_files.root().string() : std::string()));
    marker("READY");

    while (!signals.wait_for(kMaintenancePeriod)) {
        pools.close_idle(kPoolIdleLimit);
        try {
            jobs.prune_finished(kKeepFinishedJobs);
        } catch (const std::exception &error) {
            log_warn("could not prune old jobs: " + one_line(error.what()));
        }
    }
    log_info("stop signal received; stopping");
    start_stop_watchdog();
    server.stop();
    scheduler.stop();
    jobs.stop();
    pools.close_all();
    engine_lock.reset();
    log_info("stopped");
    flush_log();
    return 0;
}

} // namespace vantlock::api
