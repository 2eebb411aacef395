/*
 * Provides the PostgreSQL fixtures for the backend tests. initdb makes a template cluster once per
 * process, and each test copies it instead of running initdb again. RunningCluster starts a copy
 * with pg_ctl on a free loopback port and stops it on destruction. ScopedEnv changes process
 * environment variables and puts them back. StartRun ties the manager's environment, options and
 * recording sink together and reads results from the events and files a run leaves.
 */
#include "postgres_support.hpp"

#include "platform/posix/child_process.hpp"
#include "platform/posix/file_io.hpp"
#include "platform/posix/tcp_probe.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vantlock::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Throws with the program's stderr when it ran but exited nonzero, and with the launch error's
// message when it could not run at all.
void run_or_throw(platform::LaunchSpec spec, const std::string &what) {
    std::error_code error;
    const auto run = platform::run_captured(std::move(spec), error);
    if (!run || run->exit_code != 0) {
        throw std::runtime_error(what + " failed: " + (run ? run->std_err : error.message()));
    }
}

const fs::path &template_cluster() {
    // The static is built once, on the first call. If the lambda throws, for example under root,
    // the static stays unbuilt and a later call tries again. The TempDir is held in the static so
    // the template folder lasts for the whole process.
    static const auto folder = [] {
        if (::geteuid() == 0) {
            throw std::runtime_error("initdb refuses root: run these tests through scripts/as-user");
        }
        auto dir = std::make_unique<TempDir>();
        write_file(*dir / "pw", "template-password");
        platform::LaunchSpec initdb;
        initdb.program = postgres_bin() / "initdb";
        initdb.args = {"-D",
                       (*dir / "pgdata").string(),
                       "-U",
                       "vantlock",
                       "--auth=scram-sha-256",
                       "-E",
                       "UTF8",
                       "--locale=C",
                       "--pwfile",
                       (*dir / "pw").string()};
        run_or_throw(initdb, "initdb of the template cluster");
        // Leaves the template with this setting on one line of its own; an empty value tells the
        // server to open no Unix socket, only TCP.
        platform::append_whole(*dir / "pgdata" / "postgresql.conf", "\nunix_socket_directories = ''\n");
        return dir;
    }();
    // Built only after folder, since it reads folder's path; both statics live until the process
    // ends.
    static const fs::path pgdata = folder->path() / "pgdata";
    return pgdata;
}

} // namespace

const fs::path &postgres_bin() {
    // The path comes from a compile-time macro, so tests find the server programs without any
    // environment lookup.
    static const fs::path bin = VANTLOCK_TEST_PG_BIN;
    return bin;
}

const fs::path &standin_backend() {
    static const fs::path dir = VANTLOCK_STANDIN_DIR;
    return dir;
}

void copy_template_cluster(const fs::path &pgdata) {
    fs::create_directories(pgdata.parent_path());
    fs::copy(template_cluster(), pgdata, fs::copy_options::recursive);
    // Ends as 0700 whatever the copy kept.
    fs::permissions(pgdata, fs::perms::owner_all); // the server insists on a private folder
}

// The port is picked before the copy and start, then passed to the server together with a
// loopback-only listen address.
RunningCluster::RunningCluster() : m_port(free_port()) {
    copy_template_cluster(m_dir / "pgdata");
    platform::LaunchSpec start;
    start.program = postgres_bin() / "pg_ctl";
    start.args = {"-D", (m_dir / "pgdata").string(),
                  "-l", (m_dir / "postgres.log").string(),
                  "-o", "-p " + std::to_string(m_port) + " -c listen_addresses=127.0.0.1",
                  "-w", "start"};
    // With "-w", pg_ctl returns only once the server is up, so the constructor returns a cluster
    // ready to use.
    run_or_throw(start, "pg_ctl start of the shared cluster");
}

RunningCluster::~RunningCluster() {
    platform::LaunchSpec stop;
    stop.program = postgres_bin() / "pg_ctl";
    // Immediate mode does not wait for clients to disconnect. Errors are ignored, since a
    // destructor has no way to report them.
    stop.args = {"-D", (m_dir / "pgdata").string(), "-m", "immediate", "-w", "stop"};
    std::error_code ignored;
    platform::run_to_end(stop, ignored);
}

ScopedEnv::~ScopedEnv() {
    // Restores in reverse order of set, so that a name set twice ends with the value saved first,
    // the one it had before any set.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnv::set(const std::string &name, const std::string &value) {
    const char *old = std::getenv(name.c_str());
    // Records whether the variable existed at all, so that the destructor can unset a variable
    // that was absent instead of setting it to empty.
    m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
}

StartRun::StartRun(std::uint16_t database_port) : db_port(database_port) {
    // These go only into the manager's environment object, pointing it at this run's folders,
    // programs and ports.
    env->variables = {{"VANTLOCK_DATA_DIR", data.string()},
                      {"VANTLOCK_BACKEND_DIR", standin_backend().string()},
                      {"VANTLOCK_PYTHON", "/usr/bin/python3"},
                      {"VANTLOCK_PG_BIN", postgres_bin().string()},
                      {"VANTLOCK_API_PORT", std::to_string(api_port)},
                      {"VANTLOCK_DB_PORT", std::to_string(db_port)}};
    // Unlike the variables above, this one goes into the real process environment and is restored
    // when child_env is destroyed. It names the file that server_pids reads back.
    child_env.set("VANTLOCK_STANDIN_PIDLOG", (root / "server-pids").string());
}

StartRun::~StartRun() {
    if (manager) {
        manager->shutdown();
    }
}

void StartRun::fake_existing_cluster() const {
    write_file(data / "pgdata" / "PG_VERSION", "15\n");
}

// Makes a new manager on each call, and attaches the current sink before start so that it records
// the first status event too.
void StartRun::start() {
    options.environment = env;
    manager = std::make_shared<BackendManager>(options);
    manager->attach(sink);
    manager->start();
}

bool StartRun::wait_settled(std::chrono::milliseconds timeout) const {
    return sink->wait_for(
        [](const std::vector<RecordedEvent> &events) {
            // Scans every recorded event on each check, so any ready or failed status already
            // recorded, however old, settles the wait at once.
            for (const auto &event : events) {
                const auto phase = json_text_field(event.payload, "phase");
                if (event.name == "backend://status" && (phase == "ready" || phase == "failed")) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

std::vector<int> StartRun::server_pids() const {
    std::vector<int> pids;
    std::ifstream in(root / "server-pids");
    // Reads whitespace-separated pids until the first one that fails to parse; a missing file
    // gives an empty list.
    for (int pid = 0; in >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

std::string StartRun::output_log() const {
    return read_file(data / "logs" / "backend-stdout.log");
}

// The phase and message of each status event, in the order they were recorded.
std::vector<std::pair<std::string, std::string>> StartRun::steps() const {
    std::vector<std::pair<std::string, std::string>> steps;
    for (const auto &event : sink->events()) {
        if (event.name == "backend://status") {
            steps.emplace_back(json_text_field(event.payload, "phase"), json_text_field(event.payload, "message"));
        }
    }
    return steps;
}

bool process_alive(int pid) {
    // Signal 0 only checks for the process; a pid that is gone, or that may not be signalled,
    // counts as not alive.
    if (::kill(pid, 0) != 0) {
        return false;
    }
    // A zombie has ended; only its exit status is left to collect.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain ')', so the last one is taken; the state
    // letter comes two characters after it. If the stat file cannot be read, no ')' is found and
    // the process counts as alive.
    const auto close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) != "Z";
}

} // namespace vantlock::testing
