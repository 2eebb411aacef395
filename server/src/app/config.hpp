#pragma once

#include "app/logging.hpp"
#include "common/result.hpp"
#include "db/connection_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {

// The engine's settings: the launch environment (VANTLOCK_DATA_DIR, VANTLOCK_DB_PORT, VANTLOCK_API_PORT),
// the command line (--port), and the settings module's values, which the launcher passes as JSON in
// VANTLOCK_ENGINE_SETTINGS. The defaults here are the settings module's defaults.
struct EngineConfig {
    std::uint16_t api_port = 8321;
    std::filesystem::path data_dir;
    DatabaseSettings database;
    std::string control_database = "vantlock_control";
    std::string template_database = "vantlock_workspace_template";
    std::string workspace_database_prefix = "vantlock_ws_";
    int db_connect_retry_seconds = 60;
    int db_pool_size = 8;
    int http_threads = 24;
    int keep_alive_seconds = 2;
    std::size_t json_body_limit = std::size_t{4} * 1024 * 1024;
    std::size_t upload_limit = std::size_t{256} * 1024 * 1024;
    int job_workers = 2;
    // How long a query of a database import source may run on the user's database server.
    int source_query_timeout_seconds = 60;
    int access_token_minutes = 15;
    int refresh_token_days = 30; // sessions survive restarts of the program
    // A refresh token presented again this soon after its rotation gets the same new pair (two tabs, an
    // answer lost on the way); later, it is taken for a stolen token and its whole sign-in ends.
    int refresh_reuse_grace_seconds = 5;
    // How long the gate trusts what it read about a session (user, rights, seat, session open). This
    // server's own identity changes apply at once; this bounds the rest.
    int access_recheck_seconds = 2;
    int login_failures_per_account = 5;
    int login_failures_machine_wide = 500;
    int login_throttle_minutes = 15;
    std::vector<std::string> cors_extra_origins{"http://127.0.0.1:1430", "http://localhost:1430"};
    std::filesystem::path web_dist;
    LogLevel log_level = LogLevel::Info;

    std::filesystem::path log_file() const { return data_dir / "logs" / "backend.log"; }
    std::filesystem::path password_file() const { return password_file_in(data_dir); }
    std::filesystem::path upload_dir() const { return data_dir / "tmp" / "uploads"; }
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

EnvironmentLookup process_environment();

// nullopt-free parse: any problem is an error text meant for the "ERROR" marker.
Result<EngineConfig> load_config(const std::vector<std::string> &args, const EnvironmentLookup &environment);

} // namespace vantlock::api
