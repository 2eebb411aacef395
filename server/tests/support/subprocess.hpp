#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace vantlock::api::testing {

struct ProcessOptions {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env; // set on top of the inherited environment
    std::vector<std::string> unset_env;
    std::filesystem::path cwd;
};

inline ProcessOptions command(std::vector<std::string> argv) {
    ProcessOptions options;
    options.argv = std::move(argv);
    return options;
}

// A child process with standard output and standard error captured line by line; standard input is the
// null device. The destructor kills a child that is still running.
class Process {
public:
    explicit Process(const ProcessOptions &options);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    Process(Process &&) = delete;
    Process &operator=(Process &&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for a standard-output line accepted by `match`; false on timeout or when output ended first.
    bool wait_for_line(const std::function<bool(const std::string &)> &match, std::chrono::milliseconds timeout);
    // Waits until the child closed both output streams (normally: it ended).
    bool wait_output_closed(std::chrono::milliseconds timeout);
    std::vector<std::string> stdout_lines() const;
    std::string stderr_text() const;
    void send_signal(int signal) const;
    // The exit code (128 + signal for a signalled end), or nullopt when still running after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

private:
    void read_stream(int fd, bool is_stdout);

    pid_t m_pid = -1;
    std::optional<int> m_exit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_stdout;
    std::string m_stderr;
    bool m_stdout_open = true;
    bool m_stderr_open = true;
    std::thread m_out_reader;
    std::thread m_err_reader;
};

struct Completed {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs to the end (killed after `timeout`).
Completed run_to_end(const ProcessOptions &options, std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace vantlock::api::testing
