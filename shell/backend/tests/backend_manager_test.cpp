#include "backend/backend_manager.hpp"
#include "test_support.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vantlock {
namespace {

using namespace std::chrono_literals;

// The sink gets its default member initialiser before the constructor body runs, so attach always
// receives a live sink. Options default to an empty ManagerOptions.
struct ManagerWithSink {
    std::shared_ptr<BackendManager> manager;
    std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();

    explicit ManagerWithSink(ManagerOptions options = {})
        : manager(std::make_shared<BackendManager>(std::move(options))) {
        manager->attach(sink);
    }
};

// Signal 0 only checks that the process exists and may be signalled; nothing is delivered. A
// zombie still counts as existing, so false here also means the child was reaped.
bool process_exists(int pid) {
    return ::kill(pid, 0) == 0;
}

// A set_phase before attach leaves no record. Each payload is compared with a status_json snapshot
// taken right after its call, which shows the event carries the state at emission time rather than
// a later one.
TEST(ManagerEvents, EveryChangeSendsTheStatusAsItWasThen) {
    const auto manager = std::make_shared<BackendManager>();
    manager->set_phase(ServicePhase::Preparing, "before attach");
    const auto sink = std::make_shared<testing::RecordingSink>();
    manager->attach(sink);
    EXPECT_TRUE(sink->events().empty());

    manager->set_phase(ServicePhase::InitDb, "Creating the local database cluster (first run)");
    // Taken before fail changes the state, so a match with events[0] shows that payload was not
    // rebuilt after the failure.
    const auto after_init = status_json(manager->status());
    manager->fail("initdb failed: boom");
    const auto after_fail = status_json(manager->status());

    const auto events = sink->events();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].name, "backend://status");
    EXPECT_EQ(events[0].payload, after_init);
    EXPECT_EQ(events[1].payload, after_fail);
    EXPECT_EQ(testing::json_text_field(after_fail, "message"), "Backend failed to start");
    EXPECT_EQ(testing::json_text_field(after_fail, "error"), "initdb failed: boom");
}

// Each phase gets a fresh manager that has already failed. set_phase replaces the message in every
// case but keeps the error only when the new phase is Failed itself.
TEST(ManagerEvents, ErrorIsClearedByEveryPhaseButFailed) {
    for (const auto phase : {ServicePhase::Idle, ServicePhase::Preparing, ServicePhase::InitDb,
                             ServicePhase::StartingPostgres, ServicePhase::StartingApi, ServicePhase::Migrating,
                             ServicePhase::Ready, ServicePhase::Failed, ServicePhase::Stopped}) {
        const auto manager = std::make_shared<BackendManager>();
        manager->fail("boom");
        manager->set_phase(phase, "next");
        const auto status = manager->status();
        EXPECT_EQ(status.message, "next");
        if (phase == ServicePhase::Failed) {
            EXPECT_EQ(status.error, "boom");
        } else {
            // phase_text is streamed into the failure message so a broken case names its phase.
            EXPECT_EQ(status.error, std::nullopt) << phase_text(phase);
        }
    }
}

// mark_ready sets Ready, "Backend ready" and a started_at in whole seconds since the epoch. A
// repeat while Ready changes nothing and emits nothing, fail keeps started_at, and a mark_ready
// from Failed emits again with a later time.
TEST(ManagerEvents, MarkReadyOnceThenSilentAndStartedAtSurvivesFailure) {
    ManagerWithSink m;
    m.manager->mark_ready();
    const auto first = m.manager->status();
    ASSERT_EQ(first.phase, ServicePhase::Ready);
    EXPECT_EQ(first.message, "Backend ready");
    ASSERT_TRUE(first.started_at.has_value());
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    EXPECT_LE(*first.started_at, now);
    // started_at may lag the test's own clock reading by up to five seconds, but never lead it.
    EXPECT_GE(*first.started_at + 5, now);

    // Let the clock pass a whole second, so a rewritten started_at would show.
    ASSERT_TRUE(testing::eventually(
        [&] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count() > static_cast<std::int64_t>(*first.started_at);
        },
        2s));
    // A second call while already Ready. The wait above guarantees a rewritten time would differ.
    m.manager->mark_ready();
    EXPECT_EQ(m.manager->status().started_at, first.started_at);
    // Only one "ready" was recorded, so the repeated mark_ready emitted nothing.
    EXPECT_EQ(m.sink->phases(), std::vector<std::string>{"ready"});

    m.manager->fail("later failure");
    EXPECT_EQ(m.manager->status().started_at, first.started_at);
    m.manager->mark_ready(); // from failed: a new ready, a new time
    // Both optionals are engaged, so the comparison is on the seconds themselves.
    EXPECT_GT(m.manager->status().started_at, first.started_at);
    EXPECT_EQ(m.sink->phases(), (std::vector<std::string>{"ready", "failed", "ready"}));
}

// The sink throws from every emit. The manager has to contain that exception so the state change
// still takes effect.
TEST(ManagerEvents, ARefusingApplicationDoesNotStopTheManager) {
    class ThrowingSink final : public EventSink {
    public:
        void emit(std::string_view, std::string) override { throw std::runtime_error("window gone"); }
        bool manager_registered() const override { return true; }
    };
    const auto manager = std::make_shared<BackendManager>();
    manager->attach(std::make_shared<ThrowingSink>());
    EXPECT_NO_THROW(manager->set_phase(ServicePhase::Preparing, "Resolving local services"));
    EXPECT_NO_THROW(manager->fail("x"));
    // The state change survived the exception raised during its own notification.
    EXPECT_EQ(manager->status().phase, ServicePhase::Failed);
}

// restart moves to Idle without an event. It clears the error but keeps the last message and
// started_at. Once the gate opens, the superseded sequence must emit nothing. The new sequence
// emits "preparing" and then fails, because this MapEnvironment provides no data folder.
TEST(ManagerRestart, ShowsSilentIdleWithTheOldMessageUntilTheNewSequenceBegins) {
    // The first start sequence is held inside discovery, so the restart's sequence has to wait its turn.
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool gate_open = false;
    auto env = std::make_shared<testing::MapEnvironment>();
    // The gate captures the mutex, flag and condition variable by reference, so the test must open
    // it before those locals go out of scope.
    env->gate = [&] {
        std::unique_lock lock(gate_mutex);
        gate_changed.wait(lock, [&] { return gate_open; });
    };
    ManagerOptions options;
    options.environment = env;
    ManagerWithSink m(std::move(options));

    m.manager->mark_ready();
    const auto started_at = m.manager->status().started_at;
    m.manager->start();
    // start returns at once. Waiting for "preparing" ensures the first sequence has begun before
    // fail and restart are called.
    ASSERT_TRUE(m.sink->wait_for_phase("preparing", 5s));
    m.manager->fail("earlier failure");
    const auto events_before_restart = m.sink->events().size();

    m.manager->restart();
    auto status = m.manager->status();
    EXPECT_EQ(status.phase, ServicePhase::Idle);
    // The message set by fail is still shown after restart.
    EXPECT_EQ(status.message, "Backend failed to start");
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_EQ(status.started_at, started_at);
    // No new events were recorded, so restart itself emitted nothing.
    EXPECT_EQ(m.sink->events().size(), events_before_restart);

    {
        // The flag is set under the mutex, so a waiter checking it cannot miss the notification.
        const std::lock_guard lock(gate_mutex);
        gate_open = true;
    }
    gate_changed.notify_all();
    // The superseded sequence ends quietly; the new one begins with "preparing" and fails in discovery.
    ASSERT_TRUE(m.sink->wait_for(
        [&](const std::vector<testing::RecordedEvent> &events) { return events.size() >= events_before_restart + 2; },
        5s));
    const auto events = m.sink->events();
    EXPECT_EQ(testing::json_text_field(events[events_before_restart].payload, "phase"), "preparing");
    EXPECT_EQ(testing::json_text_field(events[events_before_restart].payload, "message"), "Resolving local services");
    // This failure comes from the new sequence's discovery, which passes through the now-open
    // gate.
    EXPECT_EQ(testing::json_text_field(events[events_before_restart + 1].payload, "error"),
              "cannot resolve app data dir: no per-user data folder in this test");
    // This gives the superseded sequence time to emit anything late. The count must stay at
    // exactly two new events.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m.sink->events().size(), events_before_restart + 2);
    // Neither restart nor the failed new sequence resets started_at.
    EXPECT_EQ(m.manager->status().started_at, started_at);
}

// With no published paths there is no cluster to stop, so the single Stopped event is the only
// effect.
TEST(ManagerShutdown, BeforeDiscoveryOnlyReportsStopped) {
    ManagerWithSink m;
    m.manager->shutdown();
    const auto events = m.sink->events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(testing::json_text_field(events[0].payload, "phase"), "stopped");
    EXPECT_EQ(testing::json_text_field(events[0].payload, "message"), "Shutting down local services");
}

// The fake pg_ctl writes each argument on its own line to the record file and exits 1. The
// expected text is pg_ctl -D <data>/pgdata -m fast -w -t 20 stop, and the phase must still become
// Stopped.
TEST(ManagerShutdown, StopsTheClusterWithTheExactCommand) {
    testing::TempDir dir;
    const auto record = dir / "pg_ctl-args";
    testing::write_script(dir / "bin" / "pg_ctl",
                          "for a in \"$@\"; do echo \"$a\"; done > '" + record.string() + "'\nexit 1");
    ServicePaths paths;
    paths.data_dir = dir / "data";
    paths.pg_bin = dir / "bin";
    ManagerWithSink m;
    m.manager->publish_discovery(paths);
    m.manager->shutdown(); // the stop command's failure is ignored
    EXPECT_EQ(testing::read_file(record),
              "-D\n" + (dir / "data" / "pgdata").string() + "\n-m\nfast\n-w\n-t\n20\nstop\n");
    EXPECT_EQ(m.manager->status().phase, ServicePhase::Stopped);
}

TEST(ManagerDiscovery, PublishingFillsTheStatusWithoutAnEvent) {
    ManagerWithSink m;
    ServicePaths paths{"/d", "/b", "/p/python3", "/pg", 8000, 5433};
    m.manager->publish_discovery(paths);
    EXPECT_EQ(status_json(m.manager->status()),
              R"({"phase":"idle","message":"Not started","api_base_url":"http://127.0.0.1:8000","api_port":8000,)"
              R"("pg_port":5433,"data_dir":"/d","backend_dir":"/b","python":"/p/python3","pg_bin":"/pg",)"
              R"("log_file":"/d/logs/backend.log","error":null,"started_at":null})");
    EXPECT_TRUE(m.sink->events().empty());
}

// Runs the script with /bin/sh -c and returns only the process handle from the launch result. It
// throws with the launch error's text if the start fails.
platform::ChildProcess start_child(const std::string &script) {
    platform::LaunchSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script};
    std::error_code error;
    auto child = platform::launch(spec, error);
    if (!child) {
        throw std::runtime_error("cannot start /bin/sh: " + error.message());
    }
    return std::move(child->process);
}

// The child ignores SIGTERM, so stop_api must go further after the 300 ms terminate_grace and then
// wait for the child. The process is then gone entirely and the slot reads Empty.
TEST(ManagerApiProcess, StopApiEndsAndReapsTheProcessEvenIfItIgnoresSigterm) {
    ManagerOptions options;
    options.timings.terminate_grace = 300ms;
    const auto manager = std::make_shared<BackendManager>(std::move(options));
    auto child = start_child("trap '' TERM; while :; do sleep 1; done");
    const int pid = child.id();
    // Ownership of the child moves into the manager under sequence number 1.
    ASSERT_TRUE(manager->install_api_process(std::move(child), 1));
    EXPECT_EQ(manager->check_api_process(1), ApiProcessState::Running);
    manager->stop_api();
    EXPECT_FALSE(process_exists(pid)); // not even a zombie: it was waited for
    EXPECT_EQ(manager->check_api_process(1), ApiProcessState::Empty);
    manager->stop_api(); // nothing left: no effect
}

// Installing under sequence 2 ends the child still in the slot. Asking about 1 then reports
// Replaced and asking about 2 reports Running.
TEST(ManagerApiProcess, ANewProcessReplacesTheOneStillInTheSlot) {
    const auto manager = std::make_shared<BackendManager>();
    auto first = start_child("exec sleep 30");
    const int first_pid = first.id();
    ASSERT_TRUE(manager->install_api_process(std::move(first), 1));
    ASSERT_TRUE(manager->install_api_process(start_child("exec sleep 30"), 2));
    EXPECT_FALSE(process_exists(first_pid));
    EXPECT_EQ(manager->check_api_process(1), ApiProcessState::Replaced);
    EXPECT_EQ(manager->check_api_process(2), ApiProcessState::Running);
    manager->stop_api();
}

// The exit of a child that ran "exit 3" is found by polling. After shutdown, install_api_process
// refuses a new child and ends it, so nothing outlives the manager and the slot stays Empty.
TEST(ManagerApiProcess, ExitIsSeenAndNothingIsKeptAfterShutdown) {
    const auto manager = std::make_shared<BackendManager>();
    ASSERT_TRUE(manager->install_api_process(start_child("exit 3"), 1));
    EXPECT_TRUE(testing::eventually([&] { return manager->check_api_process(1) == ApiProcessState::Exited; }, 5s));

    manager->shutdown();
    auto late = start_child("exec sleep 30");
    const int late_pid = late.id();
    EXPECT_FALSE(manager->install_api_process(std::move(late), 1));
    EXPECT_FALSE(process_exists(late_pid));
    EXPECT_EQ(manager->check_api_process(1), ApiProcessState::Empty);
}

} // namespace
} // namespace vantlock
