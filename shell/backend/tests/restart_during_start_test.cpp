#include "backend/health_check.hpp"
#include "postgres_support.hpp"

#include <gtest/gtest.h>

namespace vantlock {
namespace {

using namespace std::chrono_literals;
using testing::StartRun;

struct RestartMoment {
    std::string name;
    std::function<bool(const testing::RecordedEvent &)> trigger; // the restart comes right after this event
    std::size_t servers_started;
};

std::vector<std::string> status_phases(const std::vector<testing::RecordedEvent> &events) {
    std::vector<std::string> phases;
    for (const auto &event : events) {
        if (event.name == "backend://status") {
            phases.push_back(testing::json_text_field(event.payload, "phase"));
        }
    }
    return phases;
}

// Start sequences never overlap: the restart's sequence waits for the running one, which ends early once it
// sees it was replaced, and stops any server that was launched meanwhile. One server must be left, watched
// and ready, and the replaced sequence must not report anything.
TEST(RestartDuringStart, LeavesExactlyOneServerRunning) {
    const std::vector<RestartMoment> moments = {
        {"while the database server starts, before any API server exists",
         [](const testing::RecordedEvent &event) {
             return event.name == "backend://status" &&
                    testing::json_text_field(event.payload, "phase") == "starting_postgres";
         },
         1},
        {"while the first API server is starting",
         [](const testing::RecordedEvent &event) {
             return event.name == "backend://log" &&
                    testing::decode_log_payload(event.payload).starts_with("[stand-in] pid=");
         },
         2},
    };
    for (const auto &moment : moments) {
        SCOPED_TRACE(moment.name);
        StartRun run;
        testing::copy_template_cluster(run.data / "pgdata");
        // A slow pg_ctl start and a slow server keep the first sequence busy when the restart comes.
        const auto real = testing::postgres_bin();
        testing::write_script(run.root / "bin" / "pg_ctl",
                              "for a; do last=\"$a\"; done\n[ \"$last\" = start ] && sleep 1\nexec '" +
                                  (real / "pg_ctl").string() + "' \"$@\"");
        run.env->variables["VANTLOCK_PG_BIN"] = (run.root / "bin").string();
        run.child_env.set("VANTLOCK_STANDIN_MODE", "ready");
        run.child_env.set("VANTLOCK_STANDIN_DELAY", "1");
        run.start();
        ASSERT_TRUE(run.sink->wait_for(
            [&](const std::vector<testing::RecordedEvent> &events) {
                return std::any_of(events.begin(), events.end(), moment.trigger);
            },
            60s))
            << ::testing::PrintToString(run.steps());
        const auto steps_before_restart = run.steps().size();
        run.manager->restart();

        ASSERT_TRUE(run.sink->wait_for(
            [&](const std::vector<testing::RecordedEvent> &events) {
                const auto phases = status_phases(events);
                return phases.size() > steps_before_restart && phases.back() == "ready";
            },
            60s))
            << ::testing::PrintToString(run.steps()) << " error: " << run.manager->status().error.value_or("");
        // Long enough for a replaced watcher to poll and for a second server to appear if one were coming.
        std::this_thread::sleep_for(2s);

        const auto pids = run.server_pids();
        EXPECT_EQ(pids.size(), moment.servers_started);
        EXPECT_EQ(std::count_if(pids.begin(), pids.end(), testing::process_alive), 1);
        const auto steps = run.steps();
        EXPECT_EQ(steps.at(steps_before_restart).first, "preparing") << ::testing::PrintToString(steps);
        EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const auto &step) { return step.first == "failed"; }), 0)
            << ::testing::PrintToString(steps);
        EXPECT_EQ(run.manager->status().phase, ServicePhase::Ready);
        EXPECT_TRUE(check_health(run.api_port, run.options.timings));
        ASSERT_FALSE(pids.empty());
        run.manager->stop_api();
        EXPECT_FALSE(testing::process_alive(pids.back())); // the survivor was the one in the slot
    }
}

} // namespace
} // namespace vantlock
