#pragma once

#include "app/config.hpp"

namespace vantlock::api {

// Runs the server until SIGTERM or SIGINT: database, migrations, recovery of interrupted jobs, the HTTP
// server, the job workers. Progress goes out as marker lines; returns the process exit code.
int run_engine(EngineConfig config);

} // namespace vantlock::api
