/*
 * Turns the services' status into text for the application. phase_text gives each phase its
 * lowercase name. status_json writes a BackendStatus as one JSON object with its twelve keys in
 * fixed order: strings go through json_string, ports and started_at are bare numbers, and absent
 * optionals are null.
 */
#include "backend/backend_status.hpp"

#include "backend/json_text.hpp"

namespace vantlock {

std::string_view phase_text(ServicePhase phase) {
    switch (phase) {
    case ServicePhase::Idle:
        return "idle";
    case ServicePhase::Preparing:
        return "preparing";
    case ServicePhase::InitDb:
        return "init_db";
    case ServicePhase::StartingPostgres:
        return "starting_postgres";
    case ServicePhase::StartingApi:
        return "starting_api";
    case ServicePhase::Migrating:
        return "migrating";
    case ServicePhase::Ready:
        return "ready";
    case ServicePhase::Failed:
        return "failed";
    case ServicePhase::Stopped:
        return "stopped";
    }
    // Reached only by a value outside the enumerators, which then reads as idle.
    return "idle";
}

std::string status_json(const BackendStatus &status) {
    std::string out = "{";
    // Adds a comma before every key but the first: with only "{" written the size is 1, so "phase"
    // gets none and "message" gets one.
    const auto key = [&out](std::string_view name) {
        if (out.size() > 1) {
            out += ',';
        }
        out += '"';
        out += name;
        out += "\":";
    };
    key("phase");
    out += json_string(phase_text(status.phase));
    key("message");
    out += json_string(status.message);
    key("api_base_url");
    out += json_string(status.api_base_url);
    key("api_port");
    out += std::to_string(status.api_port);
    key("pg_port");
    out += std::to_string(status.pg_port);
    key("data_dir");
    out += json_string(status.data_dir);
    key("backend_dir");
    out += json_string(status.backend_dir);
    key("python");
    out += json_string(status.python);
    key("pg_bin");
    out += json_string(status.pg_bin);
    key("log_file");
    out += json_string(status.log_file);
    key("error");
    out += status.error ? json_string(*status.error) : "null";
    key("started_at");
    out += status.started_at ? std::to_string(*status.started_at) : "null";
    out += '}';
    return out;
}

} // namespace vantlock
