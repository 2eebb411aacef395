/*
 * Runs the engine binary as a child process against the shared test cluster, with its own
 * temporary data directory and a free port picked at construction. settings() names the control,
 * template and workspace databases from the options' name and lays the caller's settings over
 * them, and start() hands that JSON to the engine in VANTLOCK_ENGINE_SETTINGS together with the
 * ports and data directory. A test calls start() or start_ready(), waits for "[vantlock]" marker
 * lines on stdout, and ends with stop(), kill() or the destructor. wait_for_job polls a workspace
 * creation job over HTTP.
 */
#include "support/engine_process.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace vantlock::api::testing {

EngineProcess::EngineProcess(EngineOptions options) : m_options(std::move(options)), m_port(free_port()) {
    if (m_options.write_password_file) {
        // The password file goes into the data directory at construction, so it is in place before
        // any start().
        TestCluster::shared().write_password_file(m_data_dir.path());
    }
}

EngineProcess::~EngineProcess() {
    if (m_process) {
        // Gives the engine 5 s after SIGTERM, then falls back to SIGKILL inside stop().
        stop(std::chrono::seconds(5));
    }
}

nlohmann::json EngineProcess::settings() const {
    nlohmann::json settings = {
        {"CONTROL_DATABASE", control_database()},
        {"TEMPLATE_DATABASE", template_database()},
        {"WORKSPACE_DATABASE_PREFIX", workspace_prefix()},
        {"DB_CONNECT_RETRY_SECONDS", 20},
        {"WEB_DIST", ""},
    };
    // Caller settings replace same-named defaults, e.g. {"DB_CONNECT_RETRY_SECONDS": 2} overrides
    // the 20.
    for (const auto &[key, value] : m_options.settings.items()) {
        settings[key] = value;
    }
    return settings;
}

void EngineProcess::start() {
    ProcessOptions options;
    options.argv = {engine_binary().string(), "--port", std::to_string(m_port)};
    options.env = {
        {"VANTLOCK_DATA_DIR", m_data_dir.path().string()},
        {"VANTLOCK_DB_PORT", std::to_string(TestCluster::shared().port())},
        {"VANTLOCK_API_PORT", std::to_string(m_port)},
        {"VANTLOCK_ENGINE_SETTINGS", settings().dump()},
    };
    for (const auto &pair : m_options.env) {
        options.env.push_back(pair);
    }
    // Destroys the old Process object before the new one is created, so a restart never holds two
    // at once.
    m_process.reset(); // a previous run of this engine is over
    m_process = std::make_unique<Process>(options);
}

void EngineProcess::start_ready() {
    start();
    ASSERT_TRUE(wait_marker("READY")) << "the engine did not become ready:\n" << output();
}

bool EngineProcess::wait_marker(const std::string &prefix, std::chrono::milliseconds timeout) {
    // Matching is by prefix, so "READY" also accepts a line such as "[vantlock] READY on port
    // 8000".
    const auto wanted = "[vantlock] " + prefix;
    return m_process->wait_for_line([&](const std::string &line) { return line.starts_with(wanted); }, timeout);
}

std::optional<int> EngineProcess::stop(std::chrono::milliseconds timeout) {
    if (!m_process) {
        return std::nullopt;
    }
    m_process->send_signal(SIGTERM);
    auto code = m_process->wait_exit(timeout);
    // On timeout the process is killed, but the returned code stays empty, so callers see nullopt
    // for a forced stop.
    if (!code) {
        m_process->send_signal(SIGKILL);
        m_process->wait_exit(std::chrono::seconds(10));
    }
    return code;
}

void EngineProcess::kill() {
    m_process->send_signal(SIGKILL);
    m_process->wait_exit(std::chrono::seconds(10));
}

std::string EngineProcess::output() const {
    if (!m_process) {
        return "(not started)";
    }
    std::string text;
    for (const auto &line : m_process->stdout_lines()) {
        text += "  out: " + line + "\n";
    }
    text += "  err: " + m_process->stderr_text();
    return text;
}

nlohmann::json wait_for_job(const HttpClient &http, const std::string &job_id, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    nlohmann::json job;
    for (;;) {
        const auto reply = http.get("/api/v1/local/workspaces/jobs/" + job_id + "/");
        // A non-200 answer is returned as a made-up object with "http_status" and "body" instead
        // of a job.
        if (reply.status != 200) {
            return {{"http_status", reply.status}, {"body", reply.body}};
        }
        job = reply.json();
        // A job without "status" counts as finished; past the deadline the last "running" job is
        // returned as is.
        if (job.value("status", "") != "running" || std::chrono::steady_clock::now() > deadline) {
            return job;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace vantlock::api::testing
