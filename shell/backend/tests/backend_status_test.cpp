/*
 * Checks the exact text status_json produces: field order, empty-string and zero defaults, null
 * for an absent error or started_at, string escaping and the largest integer values. It also
 * checks phase_text for every ServicePhase.
 */
#include "backend/backend_manager.hpp"

#include <gtest/gtest.h>

namespace vantlock {
namespace {

// A manager that has done nothing reports idle and "Not started", empty paths, zero ports and null
// error and started_at.
TEST(StatusJson, FreshManagerHasTheInitialRecord) {
    const auto manager = std::make_shared<BackendManager>();
    EXPECT_EQ(status_json(manager->status()),
              R"({"phase":"idle","message":"Not started","api_base_url":"","api_port":0,"pg_port":0,)"
              R"("data_dir":"","backend_dir":"","python":"","pg_bin":"","log_file":"","error":null,)"
              R"("started_at":null})");
}

TEST(StatusJson, EveryFieldInItsPlace) {
    BackendStatus status;
    status.phase = ServicePhase::Failed;
    status.message = "Backend failed to start";
    status.api_base_url = "http://127.0.0.1:8321";
    status.api_port = 8321;
    status.pg_port = 65535;
    status.data_dir = "/home/\xc3\xa9va/data";
    status.backend_dir = "/srv/backend";
    status.python = "/usr/bin/python3";
    status.pg_bin = "/usr/lib/postgresql/15/bin";
    status.log_file = "/home/\xc3\xa9va/data/logs/backend.log";
    status.error = "initdb failed: \"x\"\n";
    status.started_at = 18446744073709551615ULL;
    EXPECT_EQ(status_json(status),
              R"({"phase":"failed","message":"Backend failed to start","api_base_url":"http://127.0.0.1:8321",)"
              R"("api_port":8321,"pg_port":65535,"data_dir":"/home/\u00e9va/data","backend_dir":"/srv/backend",)"
              R"("python":"/usr/bin/python3","pg_bin":"/usr/lib/postgresql/15/bin",)"
              R"("log_file":"/home/\u00e9va/data/logs/backend.log","error":"initdb failed: \"x\"\n",)"
              R"("started_at":18446744073709551615})");
}

// These texts are the same ones that appear in the JSON "phase" field and in the sink's recorded
// phases.
TEST(StatusJson, PhaseTexts) {
    const std::vector<std::pair<ServicePhase, std::string_view>> phases = {
        {ServicePhase::Idle, "idle"},
        {ServicePhase::Preparing, "preparing"},
        {ServicePhase::InitDb, "init_db"},
        {ServicePhase::StartingPostgres, "starting_postgres"},
        {ServicePhase::StartingApi, "starting_api"},
        {ServicePhase::Migrating, "migrating"},
        {ServicePhase::Ready, "ready"},
        {ServicePhase::Failed, "failed"},
        {ServicePhase::Stopped, "stopped"},
    };
    for (const auto &[phase, text] : phases) {
        EXPECT_EQ(phase_text(phase), text);
    }
}

} // namespace
} // namespace vantlock
