#pragma once

#include <string>

namespace vantlock::api {

struct EngineConfig;
class AccessGate;
class CallerCache;
class HealthProbe;
class JobQueue;
class Scheduler;
class LoginThrottle;
class TokenSigner;
class PoolSet;
class WorkspaceDirectory;

// What the modules share, built once by the engine at start-up.
struct Services {
    const EngineConfig &config;
    PoolSet &pools;
    WorkspaceDirectory &workspaces;
    JobQueue &jobs;
    Scheduler &scheduler;
    HealthProbe &health;
    const TokenSigner &tokens;
    LoginThrottle &throttle;
    const AccessGate &gate;
    CallerCache &callers;         // identity writes drop what the gate remembers of the users they touch
    std::string database_version; // the PostgreSQL server's own version text
};

} // namespace vantlock::api
