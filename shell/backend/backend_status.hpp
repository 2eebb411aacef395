#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock {

// The steps of the local services in their fixed order; the startup watcher relies on the order.
enum class ServicePhase { Idle, Preparing, InitDb, StartingPostgres, StartingApi, Migrating, Ready, Failed, Stopped };

// "idle", "preparing", "init_db", ...
std::string_view phase_text(ServicePhase phase);

struct BackendStatus {
    ServicePhase phase = ServicePhase::Idle;
    std::string message = "Not started";
    std::string api_base_url;
    std::uint16_t api_port = 0;
    std::uint16_t pg_port = 0;
    std::string data_dir;
    std::string backend_dir;
    std::string python;
    std::string pg_bin;
    std::string log_file;
    std::optional<std::string> error;        // present only while the phase is Failed
    std::optional<std::uint64_t> started_at; // Unix seconds of the last change to Ready
};

// The twelve keys in their fixed order; ports and started_at as numbers, absent values as null.
std::string status_json(const BackendStatus &status);

// What discovery resolved.
struct ServicePaths {
    std::filesystem::path data_dir;
    std::filesystem::path backend_dir;
    std::filesystem::path python;
    std::filesystem::path pg_bin;
    std::uint16_t api_port = 0;
    std::uint16_t pg_port = 0;
};

} // namespace vantlock
