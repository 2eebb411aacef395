#include "backend/cluster.hpp"

#include "backend/backend_manager.hpp"
#include "backend/diagnostic_log.hpp"
#include "backend/utf8_text.hpp"
#include "platform/posix/child_process.hpp"
#include "platform/posix/file_io.hpp"
#include "platform/posix/tcp_probe.hpp"

#include <algorithm>
#include <thread>

namespace vantlock {

namespace fs = std::filesystem;

namespace {

platform::LaunchSpec secrets_command(const ServicePaths &paths) {
    platform::LaunchSpec spec;
    spec.program = paths.python;
    spec.args = {"-m", "zod_uredovi.local_secrets", "--pg-admin-password"};
    spec.working_dir = paths.backend_dir;
    spec.extra_env = {{"VANTLOCK_DATA_DIR", paths.data_dir.string()},
                      {"PYTHONPYCACHEPREFIX", (paths.data_dir / "pycache").string()},
                      {"PYTHONNOUSERSITE", "1"},
                      {"PYTHONIOENCODING", "utf-8"}};
    return spec;
}

Result<std::string> read_password(const ServicePaths &paths) {
    std::error_code error;
    const auto run = platform::run_captured(secrets_command(paths), error);
    if (!run) {
        return Failure{"could not read the database password: " + error.message()};
    }
    std::string password(trim_unicode_space(decode_utf8_lossy(run->std_out)));
    if (run->exit_code != 0 || password.empty()) {
        return Failure{"could not read the database password: " + decode_utf8_lossy(run->std_err)};
    }
    return password;
}

// Debian's server is built to put its socket in /var/run/postgresql, which only the postgres account may
// write; the cluster is reached over TCP alone, so it gets no socket at all.
Outcome disable_unix_socket(const fs::path &cluster) {
    const std::string setting = "\n# Reached over TCP on 127.0.0.1 only.\nunix_socket_directories = ''\n";
    if (!platform::append_whole(cluster / "postgresql.conf", setting)) {
        return Failure{"initdb failed: cannot write " + (cluster / "postgresql.conf").string()};
    }
    return done();
}

Outcome create_cluster(BackendManager &manager, const ServicePaths &paths, const fs::path &cluster) {
    manager.set_phase(ServicePhase::InitDb, "Creating the local database cluster (first run)");
    auto password = read_password(paths);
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
    std::error_code launch_error;
    const auto run = platform::run_captured(initdb, launch_error);
    std::error_code ignored;
    fs::remove(password_file, ignored);

    if (!run) {
        return Failure{"initdb failed to launch: " + launch_error.message()};
    }
    if (run->exit_code != 0) {
        return Failure{"initdb failed: " + decode_utf8_lossy(run->std_err)};
    }
    return disable_unix_socket(cluster);
}

Outcome start_server(BackendManager &manager, const ServicePaths &paths, const fs::path &cluster,
                     std::uint64_t start_id) {
    const auto &timings = manager.options().timings;
    if (platform::port_accepts(paths.pg_port, timings.port_check_timeout)) {
        diagnostic::write(diagnostic::Level::Info,
                          "[backend] postgres already listening on " + std::to_string(paths.pg_port));
        return done();
    }
    manager.set_phase(ServicePhase::StartingPostgres, "Starting the local database");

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
    const auto exit_code = platform::run_to_end(pg_ctl, error);
    if (!exit_code) {
        return Failure{"pg_ctl failed to launch: " + error.message()};
    }
    if (*exit_code != 0) {
        return Failure{"pg_ctl start failed (exit " + std::to_string(*exit_code) + "). See " + log.string()};
    }

    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < timings.postgres_limit) {
        if (platform::port_accepts(paths.pg_port, timings.port_check_timeout)) {
            return done();
        }
        std::this_thread::sleep_for(timings.postgres_poll);
    }
    return Failure{"PostgreSQL did not start listening on port " + std::to_string(paths.pg_port) + " within " +
                   std::to_string(timings.postgres_limit.count()) + "s. See " + log.string()};
}

} // namespace

Outcome prepare_database(BackendManager &manager, const ServicePaths &paths, std::uint64_t start_id) {
    const auto cluster = paths.data_dir / "pgdata";
    std::error_code error;
    if (!fs::exists(cluster / "PG_VERSION", error)) {
        if (auto created = create_cluster(manager, paths, cluster); !created) {
            return created;
        }
    }
    return start_server(manager, paths, cluster, start_id);
}

} // namespace vantlock
