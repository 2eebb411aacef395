/*
 * Starts the local API server as a child Python process and hands it to the BackendManager. An
 * already open port is taken as a running server, and the manager is marked ready. Otherwise the
 * command from server_command is launched, the process is registered under the start id, and the
 * log files are prepared. Detached threads are then left to copy the child's two output pipes and
 * to watch for startup, each carrying start_id so it can tell when a newer start has replaced it.
 */
#include "backend/api_server.hpp"

#include "backend/backend_manager.hpp"
#include "backend/detached_thread.hpp"
#include "backend/diagnostic_log.hpp"
#include "backend/output_forwarder.hpp"
#include "backend/startup_watcher.hpp"
#include "platform/posix/child_process.hpp"
#include "platform/posix/file_io.hpp"
#include "platform/posix/tcp_probe.hpp"

namespace vantlock {

namespace {

platform::LaunchSpec server_command(const ServicePaths &paths) {
    platform::LaunchSpec spec;
    spec.program = paths.python;
    // The port is passed both on the command line and, below, in the environment.
    spec.args = {"-m", "zod_uredovi.local_server", "--port", std::to_string(paths.api_port)};
    spec.working_dir = paths.backend_dir;
    // The data folder and both ports reach the server through these variables. Unbuffered output
    // lets the forwarders see lines as they are printed, the bytecode cache goes under the data
    // folder, and per-user site packages are left out.
    spec.extra_env = {{"DJANGO_SETTINGS_MODULE", "zod_uredovi.settings"},
                      {"VANTLOCK_DATA_DIR", paths.data_dir.string()},
                      {"VANTLOCK_DB_PORT", std::to_string(paths.pg_port)},
                      {"VANTLOCK_API_PORT", std::to_string(paths.api_port)},
                      {"PYTHONUNBUFFERED", "1"},
                      {"PYTHONIOENCODING", "utf-8"},
                      {"PYTHONPYCACHEPREFIX", (paths.data_dir / "pycache").string()},
                      {"PYTHONNOUSERSITE", "1"}};
    spec.std_out = platform::OutputMode::Pipe;
    spec.std_err = platform::OutputMode::Pipe;
    // A program that is killed must not leave its server holding the port; the launcher's exec keeps this.
    spec.end_with_parent = true;
    return spec;
}

} // namespace

Outcome launch_api_server(BackendManager &manager, const ServicePaths &paths, std::uint64_t start_id) {
    manager.set_phase(ServicePhase::StartingApi, "Starting the Vantlock backend");
    const auto &timings = manager.options().timings;
    // An accepting port counts as a running server: nothing is launched, watched or forwarded.
    if (platform::port_accepts(paths.api_port, timings.port_check_timeout)) {
        diagnostic::write(diagnostic::Level::Warning, "[backend] port " + std::to_string(paths.api_port) +
                                                          " already in use; assuming an API is running");
        manager.mark_ready();
        return done();
    }
    // A newer start or a shutdown stops this attempt before any process exists.
    if (manager.superseded(start_id)) {
        return done();
    }

    std::error_code error;
    auto child = platform::launch(server_command(paths), error);
    if (!child) {
        return Failure{"could not start backend: " + error.message()};
    }
    // On false, install_api_process has already terminated the child, so its pipes are simply
    // dropped here.
    if (!manager.install_api_process(std::move(child->process), start_id)) {
        return done(); // shutdown began meanwhile; the process has been stopped again
    }

    const auto output_log = paths.data_dir / "logs" / "backend-stdout.log";
    (void)platform::make_private_file(output_log, true);
    // The server appends its own log to this file: made here, it starts out private.
    (void)platform::make_private_file(paths.data_dir / "logs" / "backend.log", false);

    // The readers hold a strong reference, keeping the manager alive while the pipes stay open;
    // the watcher holds only a weak one.
    auto shared = manager.shared_from_this();
    spawn_detached(
        [shared, pipe = std::make_shared<platform::ReadPipe>(std::move(child->std_out)), output_log, start_id] {
            forward_output(shared, std::move(*pipe), output_log, OutputStream::StdOut, start_id);
        });
    spawn_detached(
        [shared, pipe = std::make_shared<platform::ReadPipe>(std::move(child->std_err)), output_log, start_id] {
            forward_output(shared, std::move(*pipe), output_log, OutputStream::StdErr, start_id);
        });
    spawn_detached([weak = std::weak_ptr<BackendManager>(shared), port = paths.api_port, start_id, timings] {
        watch_startup(weak, port, start_id, timings);
    });
    return done();
}

} // namespace vantlock
