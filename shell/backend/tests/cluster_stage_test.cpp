/*
 * Runs the start sequence's cluster stage end to end against real PostgreSQL programs from
 * testing::postgres_bin, through the StartRun harness, which starts a manager and waits for it to
 * settle. recording_bin wraps initdb so a test can see its arguments and the password file it was
 * given. Scripts that replace pg_ctl drive the failure paths. The tests check the recorded phase
 * steps, the secrets module's environment, initdb's arguments, and that the password file is
 * private and removed afterwards. They also check password authentication, exact failure texts,
 * reuse of a database port that already accepts connections, and a start despite a stale lock
 * file.
 */
#include "platform/posix/child_process.hpp"
#include "platform/posix/tcp_probe.hpp"
#include "postgres_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vantlock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StartRun;
using Steps = std::vector<std::pair<std::string, std::string>>;

// A folder of wrappers around the real PostgreSQL programs: initdb records its arguments and what the
// password file looked like while it ran; `initdb_tail` ends the wrapper (by default: run the real one).
fs::path recording_bin(const fs::path &folder, const std::string &initdb_tail = {}) {
    // The initdb wrapper writes its arguments one per line and finds the value after --pwfile. It
    // then records that file's octal mode with GNU stat -c %a and copies its contents before
    // running the tail. By default the tail execs the real initdb with the same arguments. pg_ctl
    // always execs the real one.
    const auto real = testing::postgres_bin();
    testing::write_script(folder / "initdb", R"(
rec=")" + folder.string() + R"("
for a in "$@"; do echo "$a"; done > "$rec/initdb-args"
prev=""; for a in "$@"; do [ "$prev" = "--pwfile" ] && pw="$a"; prev="$a"; done
stat -c %a "$pw" > "$rec/pwfile-mode"
cat "$pw" > "$rec/pwfile-content"
)" + (initdb_tail.empty() ? "exec '" + (real / "initdb").string() + "' \"$@\"" : initdb_tail));
    testing::write_script(folder / "pg_ctl", "exec '" + (real / "pg_ctl").string() + "' \"$@\"");
    return folder;
}

std::string psql_as_vantlock(std::uint16_t port, const std::string &password) {
    platform::LaunchSpec psql;
    psql.program = testing::postgres_bin() / "psql";
    psql.args = {"-h",       "127.0.0.1", "-p",   std::to_string(port), "-U", "vantlock", "-d",
                 "postgres", "-w",        "-Atc", "select current_user"};
    psql.extra_env = {{"PGPASSWORD", password}, {"PGCONNECT_TIMEOUT", "5"}};
    std::error_code error;
    const auto run = platform::run_captured(psql, error);
    return run && run->exit_code == 0 ? run->std_out : "refused";
}

TEST(ClusterStage, FirstRunCreatesTheClusterWithAPasswordFileOnlyWhileInitdbRuns) {
    StartRun run;
    const auto bin = recording_bin(run.root / "bin");
    // Discovery takes the wrapper folder as the PostgreSQL binaries.
    run.env->variables["VANTLOCK_PG_BIN"] = bin.string();
    // This variable reaches the secrets module's environment and asks it to write the record file
    // read below.
    run.child_env.set("VANTLOCK_STANDIN_SECRETS_RECORD", (run.root / "secrets-record.json").string());
    run.start();
    // A real initdb and server start can be slow, hence the long limit.
    ASSERT_TRUE(run.wait_settled(120s));

    EXPECT_EQ(run.steps(), (Steps{{"preparing", "Resolving local services"},
                                  {"init_db", "Creating the local database cluster (first run)"},
                                  {"starting_postgres", "Starting the local database"},
                                  {"starting_api", "Starting the Vantlock backend"},
                                  {"migrating", "Applying database migrations"},
                                  {"ready", "Backend ready"}}));

    // The secrets module ran in the backend folder with its environment, before the file existed.
    const auto record = testing::read_file(run.root / "secrets-record.json");
    // The record is JSON text, checked by substring. The record's text is streamed so a mismatch
    // shows it.
    EXPECT_NE(record.find(R"("cwd": ")" + testing::standin_backend().string() + "\""), std::string::npos) << record;
    EXPECT_NE(record.find(R"("VANTLOCK_DATA_DIR": ")" + run.data.string() + "\""), std::string::npos) << record;
    EXPECT_NE(record.find(R"("PYTHONPYCACHEPREFIX": ")" + (run.data / "pycache").string() + "\""), std::string::npos);
    EXPECT_NE(record.find(R"("PYTHONNOUSERSITE": "1")"), std::string::npos);
    EXPECT_NE(record.find(R"("PYTHONIOENCODING": "utf-8")"), std::string::npos);
    EXPECT_NE(record.find(R"("password_file_present": false)"), std::string::npos);
    EXPECT_NE(record.find(R"("stdin_empty": true)"), std::string::npos);

    // initdb saw exactly its arguments and a private file holding exactly the password.
    const auto password = testing::read_file(run.data / "standin-pg-password");
    const auto password_file = run.data / ".initdb-pw";
    EXPECT_EQ(testing::read_file(bin / "initdb-args"),
              "-D\n" + (run.data / "pgdata").string() +
                  "\n-U\nvantlock\n--auth=scram-sha-256\n-E\nUTF8\n--locale=C\n--pwfile\n" + password_file.string() +
                  "\n");
    // The temporary file had mode 600 while initdb read it.
    EXPECT_EQ(testing::read_file(bin / "pwfile-mode"), "600\n");
    EXPECT_EQ(testing::read_file(bin / "pwfile-content"), password);
    // The file is gone once the stage has finished.
    EXPECT_FALSE(fs::exists(password_file));

    // The cluster is up on 127.0.0.1, takes that password and no other.
    EXPECT_EQ(psql_as_vantlock(run.db_port, password), "vantlock\n");
    // A wrong password is refused, so the server really checks the password over TCP.
    EXPECT_EQ(psql_as_vantlock(run.db_port, "wrong"), "refused");

    // After shutdown both ports refuse connections and every server process recorded by the run
    // has ended.
    run.manager->shutdown();
    EXPECT_FALSE(platform::port_accepts(run.db_port, 400ms));
    EXPECT_FALSE(platform::port_accepts(run.api_port, 400ms));
    for (const int pid : run.server_pids()) {
        EXPECT_FALSE(testing::process_alive(pid));
    }
}

// One creation failure. The expected error text must match exactly.
struct CreationCase {
    std::string name{};
    std::string secrets_mode{};
    std::string initdb_tail{}; // the wrapper's end; empty: the real initdb; NOT-EXECUTABLE: no exec bit
    // When set, the interpreter is an empty file that cannot be executed.
    bool python_not_executable = false;
    std::string error{};
};

// Each case gets a fresh StartRun. It must end Failed with the case's exact error and the last
// step ("failed", "Backend failed to start"). Its second step must be init_db, so the failure
// happens during cluster creation, and no .initdb-pw file may be left behind.
TEST(ClusterStage, CreationFailuresNameTheirCauseAndLeaveNoPasswordFile) {
    const std::vector<CreationCase> cases = {
        {.name = "password with a line end: the line end is not part of it",
         .secrets_mode = "newline",
         .initdb_tail = "echo 'initdb stopped by the test' >&2; exit 1",
         .error = "initdb failed: initdb stopped by the test\n"},
        {.name = "module prints nothing",
         .secrets_mode = "empty",
         .error = "could not read the database password: stand-in: no password is configured\n"},
        {.name = "module fails",
         .secrets_mode = "fail",
         .error = "could not read the database password: stand-in: the secrets store is locked\n"},
        {.name = "interpreter cannot run",
         .python_not_executable = true,
         .error = "could not read the database password: Permission denied"},
        {.name = "initdb cannot run",
         .initdb_tail = "NOT-EXECUTABLE",
         .error = "initdb failed to launch: Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartRun run;
        // The NOT-EXECUTABLE marker keeps the default tail but removes the execute bit afterwards.
        const auto bin = recording_bin(run.root / "bin", c.initdb_tail == "NOT-EXECUTABLE" ? "" : c.initdb_tail);
        if (c.initdb_tail == "NOT-EXECUTABLE") {
            // With only owner read and write, launching the script fails with "Permission denied".
            fs::permissions(bin / "initdb", fs::perms::owner_read | fs::perms::owner_write);
        }
        run.env->variables["VANTLOCK_PG_BIN"] = bin.string();
        if (c.python_not_executable) {
            testing::write_file(run.root / "python3", "");
            run.env->variables["VANTLOCK_PYTHON"] = (run.root / "python3").string();
        }
        if (!c.secrets_mode.empty()) {
            run.child_env.set("VANTLOCK_STANDIN_SECRETS", c.secrets_mode);
        }
        run.start();
        // Failures settle sooner than a full first run.
        ASSERT_TRUE(run.wait_settled(60s));

        const auto status = run.manager->status();
        EXPECT_EQ(status.phase, ServicePhase::Failed);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(run.steps().back(), (std::pair<std::string, std::string>{"failed", "Backend failed to start"}));
        // at(1) throws when fewer than two steps were recorded, which fails the case instead of
        // reading out of range.
        EXPECT_EQ(run.steps().at(1).first, "init_db");
        EXPECT_FALSE(fs::exists(run.data / ".initdb-pw"));
        if (c.secrets_mode == "newline") {
            // In the newline case the file initdb read matches the saved password exactly, so the
            // printed line end was not written into it.
            EXPECT_EQ(testing::read_file(bin / "pwfile-content"), testing::read_file(run.data / "standin-pg-password"));
        }
    }
}

// A loopback server already accepts connections on the database port handed to StartRun, and a
// cluster appears to exist. The sequence must go straight from preparing to starting the API, and
// the recording pg_ctl must never run.
TEST(ClusterStage, ServedDatabasePortIsTakenForTheClusterAndNothingIsStarted) {
    testing::LoopbackServer something_else;
    StartRun run(something_else.port());
    run.fake_existing_cluster();
    testing::write_script(run.root / "bin" / "pg_ctl", "echo \"$@\" >> '" + (run.root / "pg_ctl-calls").string() + "'");
    run.env->variables["VANTLOCK_PG_BIN"] = (run.root / "bin").string();
    run.start();
    ASSERT_TRUE(run.wait_settled(30s));
    EXPECT_EQ(run.steps(), (Steps{{"preparing", "Resolving local services"},
                                  {"starting_api", "Starting the Vantlock backend"},
                                  {"migrating", "Applying database migrations"},
                                  {"ready", "Backend ready"}}));
    EXPECT_FALSE(fs::exists(run.root / "pg_ctl-calls"));
}

// The cluster is copied from a template, so the test does not need to create one.
TEST(ClusterStage, StaleServerLockFileDoesNotPreventTheStart) {
    StartRun run;
    testing::copy_template_cluster(run.data / "pgdata");
    // The lock file names a live process of this user, so a server finding it would refuse to start.
    std::error_code error;
    platform::LaunchSpec sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = {"60"};
    auto live = platform::launch(sleeper, error);
    ASSERT_TRUE(live) << error.message();
    // The first two lines of the lock file hold the live sleeper's pid and the cluster folder.
    testing::write_file(run.data / "pgdata" / "postmaster.pid",
                        std::to_string(live->process.id()) + "\n" + (run.data / "pgdata").string() + "\n");
    // A 20 second postgres_limit keeps a stuck start from using up the whole wait.
    run.options.timings.postgres_limit = std::chrono::seconds(20);
    run.start();
    const bool settled = run.wait_settled(60s);
    // The sleeper is ended before the assertion, so a failing start does not leave it running.
    live->process.terminate(2s);
    ASSERT_TRUE(settled);
    // The stored error, if any, is shown when the phase is wrong.
    EXPECT_EQ(run.manager->status().phase, ServicePhase::Ready) << run.manager->status().error.value_or("");
    EXPECT_TRUE(platform::port_accepts(run.db_port, 400ms));
}

// A pg_ctl start that fails or cannot launch must fail the sequence with the exit code and the
// server log path, or with the launch error.
TEST(ClusterStage, ServerStartFailuresNameTheExitCodeAndTheLog) {
    struct PgCtlCase {
        std::string name;
        std::string script;
        bool executable;
        std::string error; // "{log}" stands for the server log's full path
    };
    const std::vector<PgCtlCase> cases = {
        {"pg_ctl exits with 1", "exit 1", true, "pg_ctl start failed (exit 1). See {log}"},
        {"pg_ctl exits with 3", "exit 3", true, "pg_ctl start failed (exit 3). See {log}"},
        {"pg_ctl cannot run", "exit 0", false, "pg_ctl failed to launch: Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartRun run;
        run.fake_existing_cluster();
        const auto calls = run.root / "pg_ctl-args";
        testing::write_script(run.root / "bin" / "pg_ctl",
                              "for a in \"$@\"; do echo \"$a\"; done >> '" + calls.string() + "'\n" + c.script);
        if (!c.executable) {
            fs::permissions(run.root / "bin" / "pg_ctl", fs::perms::owner_read | fs::perms::owner_write);
        }
        run.env->variables["VANTLOCK_PG_BIN"] = (run.root / "bin").string();
        run.start();
        ASSERT_TRUE(run.wait_settled(30s));

        const auto log = (run.data / "logs" / "postgres.log").string();
        auto expected = c.error;
        // "{log}" is five characters, and it is replaced by the postgres.log path under the data
        // folder.
        if (const auto at = expected.find("{log}"); at != std::string::npos) {
            expected.replace(at, 5, log);
        }
        EXPECT_EQ(run.manager->status().error, expected);
        // The cluster already exists, so the step after preparing is starting_postgres, not
        // init_db.
        EXPECT_EQ(run.steps().at(1).first, "starting_postgres");
        if (c.executable) {
            // The -o value is one argument that carries the port and listen_addresses for the
            // server. -W makes pg_ctl return without waiting for the server.
            EXPECT_EQ(testing::read_file(calls), "-D\n" + (run.data / "pgdata").string() + "\n-l\n" + log +
                                                     "\n-o\n-p " + std::to_string(run.db_port) +
                                                     " -c listen_addresses=127.0.0.1\n-W\nstart\n");
        }
    }
}

} // namespace
} // namespace vantlock
