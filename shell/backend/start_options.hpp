#pragma once

#include "backend/discovery.hpp"

#include <chrono>
#include <memory>

namespace vantlock {

// The time constants of the start sequence. The program uses the defaults; tests shorten the limits that
// would otherwise make a case take minutes.
struct StartTimings {
    std::chrono::milliseconds port_check_timeout{400};
    std::chrono::milliseconds postgres_poll{300};
    std::chrono::seconds postgres_limit{60};
    std::chrono::milliseconds watcher_poll{500};
    std::chrono::milliseconds health_grace{5000}; // no health check until this much has passed
    std::chrono::seconds start_limit{600};
    std::chrono::milliseconds health_connect_timeout{800};
    std::chrono::milliseconds health_receive_timeout{3000};
    std::chrono::milliseconds terminate_grace{2000}; // SIGTERM, then SIGKILL after this
    // Every program the start sequence runs to its end is stopped after its limit: a hung helper must never
    // leave the window waiting with no word. initdb writes and syncs a whole cluster, so it gets longest.
    std::chrono::seconds initdb_limit{300};
    std::chrono::seconds helper_limit{60}; // the secrets helper and pg_ctl start
    std::chrono::seconds stop_limit{30};   // pg_ctl stop, which gives up by itself after 20 s
    // How long closing the window waits for a start in progress to end its current step and its child.
    std::chrono::milliseconds shutdown_wait{5000};
};

struct ManagerOptions {
    std::shared_ptr<const DiscoveryEnvironment> environment; // empty: the running program's own
    DiscoveryRules discovery;
    StartTimings timings;
};

} // namespace vantlock
