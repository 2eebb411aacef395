#include "platform/posix/tcp_probe.hpp"
#include "postgres_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantlock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StartRun;

unsigned mode_of(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777U;
}

// The lines of postgresql.conf that set the socket folders, comments aside.
std::size_t socket_settings(const fs::path &cluster) {
    std::istringstream text(testing::read_file(cluster / "postgresql.conf"));
    std::size_t count = 0;
    for (std::string line; std::getline(text, line);) {
        count += line.starts_with("unix_socket_directories") ? 1 : 0;
    }
    return count;
}

std::string without_socket_setting(const std::string &config) {
    std::istringstream text(config);
    std::string kept;
    for (std::string line; std::getline(text, line);) {
        if (!line.starts_with("unix_socket_directories")) {
            kept += line + "\n";
        }
    }
    return kept;
}

int read_pid(const fs::path &file) {
    std::istringstream text(testing::read_file(file));
    int pid = 0;
    text >> pid;
    return pid;
}

// A start begins again in the same data folder with a new manager, as the program's next run would.
void start_again(StartRun &run) {
    run.manager->shutdown();
    run.sink = std::make_shared<testing::RecordingSink>();
    run.start();
}

struct LeftoverCase {
    std::string name;
    std::function<void(const fs::path &pgdata)> make; // what the cut-short run left in "pgdata"
    bool password_file_left;
};

// What a first run cut short by the end of the program can leave behind. The next start must get to ready
// by itself, with a cluster that has the socket setting once and nothing else changed in its configuration.
TEST(InterruptedStart, LeftoversOfACutShortCreationAreRecovered) {
    const std::vector<LeftoverCase> cases = {
        {"initdb finished after the program ended: no socket setting, the password file still there",
         [](const fs::path &pgdata) {
             testing::copy_template_cluster(pgdata);
             testing::write_file(pgdata / "postgresql.conf",
                                 without_socket_setting(testing::read_file(pgdata / "postgresql.conf")));
         },
         true},
        {"the program ended between initdb and the socket setting",
         [](const fs::path &pgdata) {
             testing::copy_template_cluster(pgdata);
             testing::write_file(pgdata / "postgresql.conf",
                                 without_socket_setting(testing::read_file(pgdata / "postgresql.conf")));
         },
         false},
        {"initdb was killed midway: a version file, an empty configuration, no control file",
         [](const fs::path &pgdata) {
             testing::write_file(pgdata / "PG_VERSION", "15\n");
             testing::write_file(pgdata / "postgresql.conf", "");
             fs::create_directories(pgdata / "base" / "1");
             fs::create_directories(pgdata / "global");
             fs::permissions(pgdata, fs::perms::owner_all);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartRun run;
        c.make(run.data / "pgdata");
        const auto config_before = testing::read_file(run.data / "pgdata" / "postgresql.conf");
        if (c.password_file_left) {
            testing::write_file(run.data / ".initdb-pw", "a password nobody uses any more");
        }
        run.options.timings.postgres_limit = 20s; // the fault this guards against waited out the whole limit
        run.start();
        ASSERT_TRUE(run.wait_settled(90s));
        ASSERT_EQ(run.manager->status().phase, ServicePhase::Ready) << run.manager->status().error.value_or("");
        EXPECT_FALSE(fs::exists(run.data / ".initdb-pw"));
        EXPECT_EQ(socket_settings(run.data / "pgdata"), 1U);
        const auto config = testing::read_file(run.data / "pgdata" / "postgresql.conf");
        if (!config_before.empty()) {
            EXPECT_TRUE(config.starts_with(config_before)) << "the rest of the configuration was changed";
        }

        start_again(run);
        ASSERT_TRUE(run.wait_settled(60s));
        EXPECT_EQ(run.manager->status().phase, ServicePhase::Ready) << run.manager->status().error.value_or("");
        EXPECT_EQ(testing::read_file(run.data / "pgdata" / "postgresql.conf"), config);

        // What the run made in the data folder is the user's alone.
        EXPECT_EQ(mode_of(run.data), 0700U);
        EXPECT_EQ(mode_of(run.data / "logs"), 0700U);
        for (const auto *log : {"backend-stdout.log", "backend.log", "postgres.log"}) {
            EXPECT_EQ(mode_of(run.data / "logs" / log), 0600U) << log;
        }
    }
}

// Without the sign of an interrupted creation the folder is not the program's to remove: the start says what
// the server said, as soon as it has stopped, instead of waiting out its limit.
TEST(InterruptedStart, AClusterTheServerRefusesIsReportedAtOnce) {
    StartRun run;
    testing::write_file(run.data / "pgdata" / "PG_VERSION", "15\n");
    testing::write_file(run.data / "pgdata" / "postgresql.conf", "");
    fs::permissions(run.data / "pgdata", fs::perms::owner_all);
    run.options.timings.postgres_limit = 600s;
    run.start();
    ASSERT_TRUE(run.wait_settled(60s));
    const auto error = run.manager->status().error.value_or("");
    EXPECT_TRUE(error.starts_with("PostgreSQL stopped while starting: postgres: could not find the database system"))
        << error;
    EXPECT_TRUE(error.ends_with(" See " + (run.data / "logs" / "postgres.log").string())) << error;
    EXPECT_TRUE(fs::exists(run.data / "pgdata" / "PG_VERSION"));
}

struct HungCase {
    std::string name;
    std::string program; // "python", "initdb" or "pg_ctl": that one records its pid and hangs
    std::string error;   // "{log}" stands for the server log's path
};

TEST(InterruptedStart, AProgramThatHangsIsStoppedAtItsLimitWithAClearError) {
    const std::vector<HungCase> cases = {
        {"the secrets helper", "python",
         "could not read the database password: the secrets helper did not finish within 1 s and was stopped"},
        {"initdb", "initdb", "initdb did not finish within 1 s and was stopped"},
        {"pg_ctl start", "pg_ctl", "pg_ctl start did not finish within 1 s and was stopped. See {log}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartRun run;
        const auto hang = "echo $$ > '" + (run.root / "hung-pid").string() + "'\nexec sleep 600";
        const auto bin = run.root / "bin";
        // pg_ctl hangs on "start" only: the stop at the end of the run is the real one.
        for (const auto *program : {"initdb", "pg_ctl"}) {
            const auto real = "exec '" + (testing::postgres_bin() / program).string() + "' \"$@\"";
            testing::write_script(bin / program,
                                  c.program != program ? real
                                  : c.program == "initdb"
                                      ? hang
                                      : "for a; do last=\"$a\"; done\n[ \"$last\" = start ] || " + real + "\n" + hang);
        }
        run.env->variables["VANTLOCK_PG_BIN"] = bin.string();
        if (c.program == "python") {
            testing::write_script(run.root / "python3", hang);
            run.env->variables["VANTLOCK_PYTHON"] = (run.root / "python3").string();
        }
        if (c.program == "pg_ctl") {
            testing::copy_template_cluster(run.data / "pgdata");
        }
        run.options.timings.initdb_limit = 1s;
        run.options.timings.helper_limit = 1s;
        run.start();
        ASSERT_TRUE(run.wait_settled(60s));

        auto expected = c.error;
        if (const auto at = expected.find("{log}"); at != std::string::npos) {
            expected.replace(at, 5, (run.data / "logs" / "postgres.log").string());
        }
        EXPECT_EQ(run.manager->status().error, expected);
        EXPECT_FALSE(testing::process_alive(read_pid(run.root / "hung-pid")));
        EXPECT_FALSE(fs::exists(run.data / ".initdb-pw"));
    }
}

struct WaitCase {
    std::string name;
    std::string first_pg_ctl_start; // what the first "pg_ctl start" does instead of starting the server
    bool restart;                   // true: restart; false: the window is closed
};

// A start stuck on a program or on the database port must give way at once to a newer start, and to closing
// the window, instead of making them wait out its limits; the program it waits on is stopped.
TEST(InterruptedStart, ANewerStartOrClosingEndsTheWaitOfTheOlderStart) {
    const std::vector<WaitCase> cases = {
        {"pg_ctl hangs, then a restart", "echo $$ > \"$rec/hung-pid\"; exec sleep 600", true},
        {"the port never opens, then a restart", "exit 0", true},
        {"pg_ctl hangs, then the window is closed", "echo $$ > \"$rec/hung-pid\"; exec sleep 600", false},
        {"initdb hangs, then the window is closed", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartRun run;
        const auto real = testing::postgres_bin();
        const auto bin = run.root / "bin";
        const bool initdb_hangs = c.first_pg_ctl_start.empty();
        // Only the first call misbehaves, so the newer start can get to ready with the real programs.
        testing::write_script(bin / "pg_ctl", "rec='" + run.root.path().string() +
                                                  "'\nfor a; do last=\"$a\"; done\n"
                                                  "if [ \"$last\" = start ] && [ ! -e \"$rec/first-done\" ]; then\n"
                                                  "  touch \"$rec/first-done\"; " +
                                                  c.first_pg_ctl_start + "\nfi\nexec '" + (real / "pg_ctl").string() +
                                                  "' \"$@\"");
        testing::write_script(bin / "initdb",
                              "rec='" + run.root.path().string() + "'\n" +
                                  (initdb_hangs ? "echo $$ > \"$rec/hung-pid\"; exec sleep 600\n" : "") + "exec '" +
                                  (real / "initdb").string() + "' \"$@\"");
        run.env->variables["VANTLOCK_PG_BIN"] = bin.string();
        if (!initdb_hangs) {
            testing::copy_template_cluster(run.data / "pgdata");
        }
        run.options.timings.initdb_limit = 600s;
        run.options.timings.helper_limit = 600s;
        run.options.timings.postgres_limit = 600s;
        run.start();
        ASSERT_TRUE(run.sink->wait_for_phase(initdb_hangs ? "init_db" : "starting_postgres", 60s));
        const bool hangs = c.first_pg_ctl_start != "exit 0";
        if (hangs) {
            // The shell creates the file before it writes the pid into it: wait for the pid itself.
            ASSERT_TRUE(testing::eventually(
                [&] { return fs::exists(run.root / "hung-pid") && read_pid(run.root / "hung-pid") > 0; }, 30s));
        } else {
            std::this_thread::sleep_for(1s); // into the wait for the port
        }
        const auto hung_pid = hangs ? read_pid(run.root / "hung-pid") : 0;

        if (c.restart) {
            const auto steps_before = run.steps().size();
            run.manager->restart();
            ASSERT_TRUE(run.sink->wait_for(
                [&](const std::vector<testing::RecordedEvent> &events) {
                    std::size_t statuses = 0;
                    for (const auto &event : events) {
                        statuses += event.name == "backend://status" ? 1 : 0;
                        if (statuses > steps_before && testing::json_text_field(event.payload, "phase") == "ready") {
                            return true;
                        }
                    }
                    return false;
                },
                60s))
                << ::testing::PrintToString(run.steps());
            EXPECT_EQ(run.manager->status().phase, ServicePhase::Ready);
        } else {
            run.manager->shutdown();
            EXPECT_FALSE(platform::port_accepts(run.db_port, 400ms));
            // Closed during the first initdb: no half cluster or password file is left for the next start.
            EXPECT_FALSE(fs::exists(run.data / ".initdb-pw"));
            if (initdb_hangs) {
                EXPECT_FALSE(fs::exists(run.data / "pgdata" / "PG_VERSION"));
            }
        }
        if (hangs) {
            EXPECT_FALSE(testing::process_alive(hung_pid));
        }
    }
}

} // namespace
} // namespace vantlock
