#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vantlock::platform {

enum class InputMode { Null, Inherit };
enum class OutputMode { Null, Pipe, Inherit };

// How to start a child: an explicit argument list, never a command shell.
struct LaunchSpec {
    std::filesystem::path program;
    std::vector<std::string> args;     // without the program itself
    std::filesystem::path working_dir; // empty: the caller's
    // Added to (or replacing entries of) the caller's environment.
    std::vector<std::pair<std::string, std::string>> extra_env;
    InputMode std_in = InputMode::Null;
    OutputMode std_out = OutputMode::Null;
    OutputMode std_err = OutputMode::Null;
    // The child gets SIGTERM when this program ends, however it ends (a crash or SIGKILL included), so a
    // server it started never outlives it and holds its port. The setting survives the child's exec.
    bool end_with_parent = false;
};

// The reading end of a child's output pipe. Owns its descriptor.
class ReadPipe {
public:
    ReadPipe() = default;
    explicit ReadPipe(int fd) : m_fd(fd) {}
    ReadPipe(const ReadPipe &) = delete;
    ReadPipe &operator=(const ReadPipe &) = delete;
    ReadPipe(ReadPipe &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ReadPipe &operator=(ReadPipe &&other) noexcept;
    ~ReadPipe() { close(); }

    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    [[nodiscard]] int native() const { return m_fd; }
    // Bytes read, 0 at end of stream, -1 on a read error.
    std::ptrdiff_t read(char *buffer, std::size_t size);
    void close();

private:
    int m_fd = -1;
};

// A started child process. Not copyable; waiting reaps it once and remembers the outcome.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(int pid) : m_pid(pid) {}
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ChildProcess(ChildProcess &&other) noexcept
        : m_pid(std::exchange(other.m_pid, -1)), m_exit_code(std::exchange(other.m_exit_code, std::nullopt)) {}
    ChildProcess &operator=(ChildProcess &&other) noexcept;
    ~ChildProcess() = default;

    [[nodiscard]] int id() const { return m_pid; }
    // Without blocking: the exit code once the process has ended, nothing while it runs. A process ended
    // by a signal reports 128 plus the signal number, as shells do.
    std::optional<int> try_wait(std::error_code &error);
    // Blocks until the process has ended; its exit code (see try_wait), or -1 if it cannot be waited for.
    int wait();
    // Asks the process to end, and forces it if it is still running after `grace`; then waits for it.
    // Only this process is signalled, never the processes it started.
    void terminate(std::chrono::milliseconds grace);
    // Blocks until the process has ended (its exit code), `deadline` has passed or `cancelled` answers true
    // (nothing); the process is left running then.
    std::optional<int> wait_until(std::chrono::steady_clock::time_point deadline,
                                  const std::function<bool()> &cancelled);

private:
    int m_pid = -1;
    std::optional<int> m_exit_code;
};

struct LaunchedChild {
    ChildProcess process;
    ReadPipe std_out; // open only with OutputMode::Pipe
    ReadPipe std_err;
};

// Starts the child; on failure returns nothing and sets `error` (for example "No such file or directory").
std::optional<LaunchedChild> launch(const LaunchSpec &spec, std::error_code &error);

// How long a caller waits for a child it runs to its end. A child still running when the limit passes, or
// when `cancelled` answers true (checked every few milliseconds), is terminated: SIGTERM, then SIGKILL after
// `grace`.
struct RunLimit {
    std::chrono::milliseconds time_limit{std::chrono::milliseconds::max()};
    std::chrono::milliseconds grace{2000};
    std::function<bool()> cancelled; // empty: never
};

enum class RunEnd { Exited, TimedOut, Cancelled };

struct CapturedRun {
    int exit_code = 0;
    std::string std_out; // raw bytes
    std::string std_err;
    RunEnd end = RunEnd::Exited; // anything else: exit_code is that of the terminated child
};

// Starts the child with both output streams captured, reads them to their end and waits for the child. The
// output of a child ended by the limit is what it wrote until then.
std::optional<CapturedRun> run_captured(LaunchSpec spec, const RunLimit &limit, std::error_code &error);
// Without a limit: only for children that are known to end (tests, tools).
std::optional<CapturedRun> run_captured(LaunchSpec spec, std::error_code &error);

struct FinishedRun {
    int exit_code = 0;
    RunEnd end = RunEnd::Exited;
};

// Starts the child and waits for it within the limit.
std::optional<FinishedRun> run_to_end(const LaunchSpec &spec, const RunLimit &limit, std::error_code &error);
// Without a limit: its exit code.
std::optional<int> run_to_end(const LaunchSpec &spec, std::error_code &error);

} // namespace vantlock::platform
