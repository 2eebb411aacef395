#pragma once

#include <string>

namespace vantlock::api {

struct EngineConfig;
class HealthProbe;
class JobQueue;
class PoolSet;
class WorkspaceDirectory;

// What the modules share, built once by the engine at start-up.
struct Services {
    const EngineConfig &config;
    PoolSet &pools;
    WorkspaceDirectory &workspaces;
    JobQueue &jobs;
    HealthProbe &health;
    std::string database_version; // the PostgreSQL server's own version text
};

} // namespace vantlock::api
