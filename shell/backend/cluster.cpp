#include "backend/cluster.hpp"

#include "backend/backend_manager.hpp"
#include "backend/diagnostic_log.hpp"
#include "backend/utf8_text.hpp"
#include "platform/posix/child_process.hpp"
#include "platform/posix/file_io.hpp"
#include "platform/posix/tcp_probe.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

namespace vantlock {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view socket_setting_name = "unix_socket_directories";

// The limit of one program the start sequence runs: its time limit, and the end of the wait as soon as a
// newer start (or closing the window) takes over.
platform::RunLimit run_limit(const BackendManager &manager, std::uint64_t start_id, std::chrono::seconds limit) {
    platform::RunLimit run;
    run.time_limit = limit;
    run.grace = manager.options().timings.terminate_grace;
    run.cancelled = [&manager, start_id] { return manager.superseded(start_id); };
    return run;
}

// Why a program did not get to finish, in the words of the status; nothing when it did.
std::optional<std::string> overstay(const std::string &program, platform::RunEnd end, std::chrono::seconds limit) {
    switch (end) {
    case platform::RunEnd::Exited:
        return std::nullopt;
    case platform::RunEnd::TimedOut:
        return program + " did not finish within " + std::to_string(limit.count()) + " s and was stopped";
    case platform::RunEnd::Cancelled:
        return program + " was stopped: a newer start took over";
    }
    return std::nullopt;
}

platform::LaunchSpec secrets_command(const ServicePaths &paths) {
    platform::LaunchSpec spec;
    spec.program = paths.python;
    spec.args = {"-m", "zod_uredovi.local_secrets", "--pg-admin-password"};
    spec.working_dir = paths.backend_dir;
    spec.extra_env = {{"VANTLOCK_DATA_DIR", paths.data_dir.string()},
                      {"PYTHONPYCACHEPREFIX", (paths.data_dir / "pycache").string()},
                      {"PYTHONNOUSERSITE", "1"},
                      {"PYTHONIOENCODING", "utf-8"}};
    spec.end_with_parent = true;
    return spec;
}

Result<std::string> read_password(BackendManager &manager, const ServicePaths &paths, std::uint64_t start_id) {
    const auto limit = manager.options().timings.helper_limit;
    std::error_code error;
    const auto run = platform::run_captured(secrets_command(paths), run_limit(manager, start_id, limit), error);
    if (!run) {
        return Failure{"could not read the database password: " + error.message()};
    }
    if (auto stopped = overstay("the secrets helper", run->end, limit)) {
        return Failure{"could not read the database password: " + *stopped};
    }
    std::string password(trim_unicode_space(decode_utf8_lossy(run->std_out)));
    if (run->exit_code != 0 || password.empty()) {
        return Failure{"could not read the database password: " + decode_utf8_lossy(run->std_err)};
    }
    return password;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// True when a line of postgresql.conf sets `name` (not a comment, not another setting with that prefix).
bool sets(std::string_view line, std::string_view name) {
    while (!line.empty() && is_blank(line.front())) {
        line.remove_prefix(1);
    }
    if (!line.starts_with(name)) {
        return false;
    }
    line.remove_prefix(name.size());
    while (!line.empty() && is_blank(line.front())) {
        line.remove_prefix(1);
    }
    return line.empty() || line.front() == '=' || line.front() == '#' || line.front() == '\r';
}

// Debian's server is built to put its socket in /var/run/postgresql, which only the postgres account may
// write; the cluster is reached over TCP alone, so it gets no socket at all. Checked before every start, not
// only after initdb: a creation cut short between initdb and this step left a cluster that cannot start. The
// rest of the file stays as it is; a file that is missing belongs to a cluster the server itself will refuse
// with a clearer word than ours.
Outcome ensure_no_unix_socket(const fs::path &cluster) {
    const auto config = cluster / "postgresql.conf";
    std::ifstream in(config, std::ios::binary);
    if (!in) {
        return done();
    }
    for (std::string line; std::getline(in, line);) {
        if (sets(line, socket_setting_name)) {
            return done();
        }
    }
    in.close();
    const std::string setting = "\n# Reached over TCP on 127.0.0.1 only.\nunix_socket_directories = ''\n";
    if (!platform::append_whole(config, setting)) {
        return Failure{"cannot write " + config.string()};
    }
    return done();
}

// initdb writes PG_VERSION early and the last two databases (template0, postgres) at its very end, so a
// cluster with a control file and three database folders got through the whole of it.
bool cluster_complete(const fs::path &cluster) {
    std::error_code error;
    if (!fs::exists(cluster / "PG_VERSION", error) || !fs::exists(cluster / "global" / "pg_control", error)) {
        return false;
    }
    std::size_t databases = 0;
    for (fs::directory_iterator it(cluster / "base", error), end; !error && it != end; it.increment(error)) {
        databases += it->is_directory(error) ? 1 : 0;
    }
    return !error && databases >= 3;
}

Outcome create_cluster(BackendManager &manager, const ServicePaths &paths, const fs::path &cluster,
                       std::uint64_t start_id) {
    manager.set_phase(ServicePhase::InitDb, "Creating the local database cluster (first run)");
    auto password = read_password(manager, paths, start_id);
    if (!password) {
        return Failure{password.error()};
    }

    std::error_code error;
    fs::create_directories(paths.data_dir, error);
    if (error) {
        return Failure{"data dir: " + error.message()};
    }
    const auto password_file = paths.data_dir / ".initdb-pw";
    error = platform::write_private_file(password_file, *password);
    // The shell keeps no copy of the password once it is on its way to initdb.
    std::fill(password->begin(), password->end(), '\0');
    if (error) {
        std::error_code ignored;
        fs::remove(password_file, ignored);
        return Failure{"initdb password file: " + error.message()};
    }

    platform::LaunchSpec initdb;
    initdb.program = paths.pg_bin / "initdb";
    initdb.args = {"-D", cluster.string(), "-U",         "vantlock", "--auth=scram-sha-256",
                   "-E", "UTF8",           "--locale=C", "--pwfile", password_file.string()};
    // Stopped by the program's end, initdb removes what it made; the password file is then the sign, at the
    // next start, that a creation was cut short.
    initdb.end_with_parent = true;
    const auto limit = manager.options().timings.initdb_limit;
    std::error_code launch_error;
    const auto run = platform::run_captured(initdb, run_limit(manager, start_id, limit), launch_error);
    std::error_code ignored;
    fs::remove(password_file, ignored);

    if (!run) {
        return Failure{"initdb failed to launch: " + launch_error.message()};
    }
    if (auto stopped = overstay("initdb", run->end, limit)) {
        return Failure{*stopped};
    }
    if (run->exit_code != 0) {
        return Failure{"initdb failed: " + decode_utf8_lossy(run->std_err)};
    }
    if (auto written = ensure_no_unix_socket(cluster); !written) {
        return Failure{"initdb failed: " + written.error()};
    }
    return done();
}

// What the server wrote to its log after `from` about why it stopped: its first FATAL or PANIC line, or else
// what it printed before its logging was set up (those lines carry no time stamp); the LOG lines of a normal
// start are left out.
std::string server_stop_reason(const fs::path &log, std::uintmax_t from) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::string unstamped;
    for (std::string line; std::getline(in, line);) {
        for (const std::string_view severity : {"FATAL:", "PANIC:"}) {
            if (const auto at = line.find(severity); at != std::string::npos) {
                return decode_utf8_lossy(line.substr(at));
            }
        }
        if (!line.empty() && (line.front() < '0' || line.front() > '9')) {
            unstamped += (unstamped.empty() ? "" : " ") + decode_utf8_lossy(line);
        }
    }
    return unstamped;
}

// How long the server's lock file may be missing after pg_ctl has started it before the server counts as
// stopped: it writes the file within milliseconds of starting, and removes it when it stops.
constexpr std::chrono::seconds lock_file_grace{3};

Outcome start_server(BackendManager &manager, const ServicePaths &paths, const fs::path &cluster,
                     std::uint64_t start_id) {
    const auto &timings = manager.options().timings;
    if (platform::port_accepts(paths.pg_port, timings.port_check_timeout)) {
        diagnostic::write(diagnostic::Level::Info,
                          "[backend] postgres already listening on " + std::to_string(paths.pg_port));
        return done();
    }
    manager.set_phase(ServicePhase::StartingPostgres, "Starting the local database");
    if (auto written = ensure_no_unix_socket(cluster); !written) {
        return Failure{"cannot prepare the database cluster: " + written.error()};
    }

    // The port is free, so no server of this cluster runs: a lock file left by a crash is stale.
    std::error_code ignored;
    fs::remove(cluster / "postmaster.pid", ignored);
    if (manager.superseded(start_id)) {
        return done();
    }

    const auto log = paths.data_dir / "logs" / "postgres.log";
    platform::LaunchSpec pg_ctl;
    pg_ctl.program = paths.pg_bin / "pg_ctl";
    pg_ctl.args = {"-D", cluster.string(),
                   "-l", log.string(),
                   "-o", "-p " + std::to_string(paths.pg_port) + " -c listen_addresses=127.0.0.1",
                   "-W", "start"};
    std::error_code error;
    const auto log_size_before = fs::file_size(log, error);
    const auto log_from = error ? 0 : log_size_before;
    const auto run = platform::run_to_end(pg_ctl, run_limit(manager, start_id, timings.helper_limit), error);
    if (!run) {
        return Failure{"pg_ctl failed to launch: " + error.message()};
    }
    if (auto stopped = overstay("pg_ctl start", run->end, timings.helper_limit)) {
        return Failure{*stopped + ". See " + log.string()};
    }
    if (run->exit_code != 0) {
        return Failure{"pg_ctl start failed (exit " + std::to_string(run->exit_code) + "). See " + log.string()};
    }

    const auto started = std::chrono::steady_clock::now();
    bool lock_missing = false;
    auto lock_missing_since = started;
    while (std::chrono::steady_clock::now() - started < timings.postgres_limit) {
        if (platform::port_accepts(paths.pg_port, timings.port_check_timeout)) {
            return done();
        }
        if (manager.superseded(start_id)) {
            return done(); // the newer start waits for the port itself
        }
        // A server that stopped while starting has no lock file and said why in its log: waiting on for the
        // port would only delay that news.
        if (fs::exists(cluster / "postmaster.pid", error)) {
            lock_missing = false;
        } else if (!lock_missing) {
            lock_missing = true;
            lock_missing_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lock_missing_since >= lock_file_grace) {
            auto reason = server_stop_reason(log, log_from);
            // The server pads its severity with spaces; one is enough for the status line.
            for (auto gap = reason.find("  "); gap != std::string::npos; gap = reason.find("  ")) {
                reason.erase(gap, 1);
            }
            return Failure{"PostgreSQL stopped while starting: " + (reason.empty() ? "no reason given." : reason) +
                           " See " + log.string()};
        }
        std::this_thread::sleep_for(timings.postgres_poll);
    }
    return Failure{"PostgreSQL did not start listening on port " + std::to_string(paths.pg_port) + " within " +
                   std::to_string(timings.postgres_limit.count()) + "s. See " + log.string()};
}

} // namespace

Outcome prepare_database(BackendManager &manager, const ServicePaths &paths, std::uint64_t start_id) {
    const auto cluster = paths.data_dir / "pgdata";
    const auto password_file = paths.data_dir / ".initdb-pw";
    std::error_code error;
    // The password file outlives a creation only when the program ended while initdb ran. Whatever initdb
    // left then never served anyone: what it did not finish is made again. A cluster it did finish is kept
    // (its server only lacks the socket setting, which the start adds).
    if (fs::exists(password_file, error)) {
        diagnostic::write(diagnostic::Level::Warning, "[backend] an earlier cluster creation was interrupted");
        if (fs::exists(cluster, error) && !cluster_complete(cluster)) {
            fs::remove_all(cluster, error);
            if (error) {
                return Failure{"cannot remove the incomplete database cluster " + cluster.string() + ": " +
                               error.message()};
            }
        }
        fs::remove(password_file, error);
    }
    if (!fs::exists(cluster / "PG_VERSION", error)) {
        if (auto created = create_cluster(manager, paths, cluster, start_id); !created) {
            return created;
        }
    }
    if (manager.superseded(start_id)) {
        return done();
    }
    return start_server(manager, paths, cluster, start_id);
}

} // namespace vantlock
