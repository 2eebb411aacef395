/*
 * Polls a launched API server from its own thread until the phase is ready, failed or stopped.
 * Each round checks, in this order, that the manager still exists, that this sequence's process is
 * alive, the time limit, the port and then health.
 */
#include "backend/startup_watcher.hpp"

#include "backend/backend_manager.hpp"
#include "backend/health_check.hpp"
#include "platform/posix/tcp_probe.hpp"

#include <thread>

namespace vantlock {

namespace {

bool is_final(ServicePhase phase) {
    return phase == ServicePhase::Ready || phase == ServicePhase::Failed || phase == ServicePhase::Stopped;
}

} // namespace

void watch_startup(const std::weak_ptr<BackendManager> &weak_manager, std::uint16_t api_port, std::uint64_t start_id,
                   const StartTimings &timings) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(timings.watcher_poll);
        // The manager is held only weakly and only during a round, so the watcher never keeps it
        // alive.
        const auto manager = weak_manager.lock();
        if (!manager || !manager->manager_registered() || is_final(manager->status().phase)) {
            return;
        }
        switch (manager->check_api_process(start_id)) {
        case ApiProcessState::Running:
            break;
        case ApiProcessState::Replaced:
            return; // a newer start sequence launched its own server and watches it
        case ApiProcessState::Empty:
        case ApiProcessState::Exited:
            // After a restart the terminated server is no news: the newer sequence owns the status.
            if (!manager->superseded(start_id)) {
                manager->fail("The backend process exited during startup. Check logs/backend-stdout.log in the "
                              "data directory.");
            }
            return;
        }
        // The exit check comes first, so a process that exits late is reported as exited; this
        // text stays the same when tests shorten start_limit.
        if (std::chrono::steady_clock::now() - started > timings.start_limit) {
            manager->fail("Backend start timed out after 10 minutes");
            return;
        }
        if (!platform::port_accepts(api_port, timings.port_check_timeout)) {
            continue;
        }
        // The grace period counts from the watcher's start, not from the port opening; with the
        // defaults the first health check comes after about ten 500 ms polls.
        if (std::chrono::steady_clock::now() - started > timings.health_grace && check_health(api_port, timings)) {
            manager->mark_ready();
            return;
        }
    }
}

} // namespace vantlock
