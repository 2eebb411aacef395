#include "platform/posix/child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern "C" char **environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere else

namespace vantlock::platform {

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// The caller's environment with the additions applied: an added name replaces the inherited entry.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>> &extra) {
    std::vector<std::string> entries;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto &[key, value] : extra) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (const auto &[key, value] : extra) {
        entries.emplace_back(key).append("=").append(value);
    }
    return entries;
}

std::vector<char *> pointer_list(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto &text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&) = delete;
    Descriptor &operator=(Descriptor &&) = delete;
    ~Descriptor() { reset(); }
    [[nodiscard]] int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Owns the posix_spawn attribute objects for the length of one launch.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
    SpawnSetup(SpawnSetup &&) = delete;
    SpawnSetup &operator=(SpawnSetup &&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Pipes are close-on-exec on both ends: a child started later from another thread must never inherit them,
// or the readers would not see the end of the stream when the API server exits.
bool make_pipe(Descriptor &read_end, Descriptor &write_end, std::error_code &error) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        error = last_error();
        return false;
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

int route_output(SpawnSetup &setup, OutputMode mode, int target, Descriptor &read_end, Descriptor &write_end,
                 std::error_code &error) {
    switch (mode) {
    case OutputMode::Inherit:
        return 0;
    case OutputMode::Null:
        return posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0);
    case OutputMode::Pipe:
        if (!make_pipe(read_end, write_end, error)) {
            return error.value();
        }
        // dup2 onto the standard descriptor clears close-on-exec for the child's copy only.
        return posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), target);
    }
    return 0;
}

// The signals a child starts with in their default disposition, whatever the GUI's threads did.
constexpr std::array<int, 8> reset_signals = {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2};

// PR_SET_PDEATHSIG fires when the *thread* that forked the child ends, not the process. Children that must end
// with the program are therefore forked by this one thread, which lives as long as the program; a start
// thread that launches the API server and then finishes must not take the server with it.
class ForkThread {
public:
    static ForkThread &instance() {
        // Never destroyed: the detached thread waits on it until the process ends.
        static auto *const thread = new ForkThread(); // NOLINT(cppcoreguidelines-owning-memory)
        return *thread;
    }

    // Runs `task` on the fork thread and returns once it has run.
    void run(const std::function<void()> &task) {
        bool finished = false;
        std::unique_lock lock(m_mutex);
        m_tasks.emplace_back([&] {
            task();
            const std::lock_guard done(m_mutex);
            finished = true;
            m_changed.notify_all();
        });
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return finished; });
    }

private:
    ForkThread() {
        std::thread([this] { serve(); }).detach();
    }

    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
};

// What the child does between fork and exec, prepared before the fork: after it only async-signal-safe calls
// are allowed, so nothing here allocates.
struct ForkPlan {
    const char *program = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    const char *working_dir = nullptr; // nullptr: the caller's
    bool null_input = true;
    std::array<OutputMode, 2> outputs{OutputMode::Null, OutputMode::Null}; // stdout, stderr
    std::array<int, 2> pipe_ends{-1, -1};                                  // write ends for OutputMode::Pipe
    pid_t parent = 0;
    int report_fd = -1; // the child writes its errno here when it cannot exec
};

[[noreturn]] void child_fails(const ForkPlan &plan, int error_number) {
    (void)!::write(plan.report_fd, &error_number, sizeof error_number);
    ::_exit(127);
}

bool redirect_null(int target, int flags) {
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool moved = ::dup2(fd, target) >= 0;
    ::close(fd);
    return moved;
}

[[noreturn]] void exec_child(const ForkPlan &plan) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        child_fails(plan, errno);
    }
    // The parent may have ended between fork and prctl, and then no signal would ever come.
    if (::getppid() != plan.parent) {
        ::_exit(127);
    }
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    ::pthread_sigmask(SIG_SETMASK, &empty_mask, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int signal_number : reset_signals) {
        ::sigaction(signal_number, &defaults, nullptr);
    }
    if (plan.null_input && !redirect_null(STDIN_FILENO, O_RDONLY)) {
        child_fails(plan, errno);
    }
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        const int target = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
        if (plan.outputs.at(i) == OutputMode::Null && !redirect_null(target, O_WRONLY)) {
            child_fails(plan, errno);
        }
        // dup2 onto the standard descriptor clears close-on-exec for the child's copy only.
        if (plan.outputs.at(i) == OutputMode::Pipe && ::dup2(plan.pipe_ends.at(i), target) < 0) {
            child_fails(plan, errno);
        }
    }
    if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) {
        child_fails(plan, errno);
    }
    ::execve(plan.program, plan.argv, plan.envp);
    child_fails(plan, errno);
}

// fork and exec on the fork thread; the child's pid, or -1 with `error` set (an exec failure included).
pid_t fork_ending_with_parent(ForkPlan plan, std::error_code &error) {
    std::array<int, 2> report{};
    if (::pipe2(report.data(), O_CLOEXEC) != 0) {
        error = last_error();
        return -1;
    }
    Descriptor report_read(report[0]);
    Descriptor report_write(report[1]);
    plan.report_fd = report_write.get();
    plan.parent = ::getpid();
    pid_t pid = -1;
    int fork_errno = 0;
    ForkThread::instance().run([&] {
        pid = ::fork();
        if (pid == 0) {
            exec_child(plan);
        }
        fork_errno = errno;
    });
    if (pid < 0) {
        error = {fork_errno, std::system_category()};
        return -1;
    }
    report_write.reset();
    int child_errno = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_read.get(), &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = {child_errno, std::system_category()};
        return -1;
    }
    return pid; // the report pipe closed on exec
}

// A deadline `limit` from now, or never for limits beyond the clock's range.
std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
    return limit >= room ? std::chrono::steady_clock::time_point::max() : now + limit;
}

bool is_cancelled(const std::function<bool()> &cancelled) {
    return cancelled && cancelled();
}

// While a limited wait runs, the clock and the cancel question are looked at this often.
constexpr std::chrono::milliseconds limit_check_interval{20};

} // namespace

ReadPipe &ReadPipe::operator=(ReadPipe &&other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::ptrdiff_t ReadPipe::read(char *buffer, std::size_t size) {
    if (m_fd < 0) {
        return -1;
    }
    for (;;) {
        const auto count = ::read(m_fd, buffer, size);
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

void ReadPipe::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept {
    if (this != &other) {
        m_pid = std::exchange(other.m_pid, -1);
        m_exit_code = std::exchange(other.m_exit_code, std::nullopt);
    }
    return *this;
}

std::optional<int> ChildProcess::try_wait(std::error_code &error) {
    if (m_exit_code || m_pid <= 0) {
        return m_exit_code;
    }
    int status = 0;
    const auto result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        m_exit_code = exit_code_of(status);
    } else if (result < 0) {
        error = last_error();
    }
    return m_exit_code;
}

int ChildProcess::wait() {
    if (m_exit_code) {
        return *m_exit_code;
    }
    if (m_pid <= 0) {
        return -1;
    }
    int status = 0;
    for (;;) {
        const auto result = ::waitpid(m_pid, &status, 0);
        if (result == m_pid) {
            m_exit_code = exit_code_of(status);
            return *m_exit_code;
        }
        if (result < 0 && errno != EINTR) {
            return -1;
        }
    }
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    std::error_code error;
    if (m_pid <= 0 || try_wait(error) || error) {
        return; // already reaped: its number may belong to another process by now
    }
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (try_wait(error) || error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    wait();
}

std::optional<int> ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline,
                                            const std::function<bool()> &cancelled) {
    for (;;) {
        std::error_code error;
        if (const auto code = try_wait(error)) {
            return code;
        }
        if (error) {
            return -1; // not our child any more: nothing left to wait for
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || is_cancelled(cancelled)) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(limit_check_interval, deadline - now));
    }
}

std::optional<LaunchedChild> launch(const LaunchSpec &spec, std::error_code &error) {
    SpawnSetup setup;
    Descriptor out_read;
    Descriptor out_write;
    Descriptor err_read;
    Descriptor err_write;

    int status = 0;
    if (spec.std_in == InputMode::Null) {
        status = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (status == 0) {
        status = route_output(setup, spec.std_out, STDOUT_FILENO, out_read, out_write, error);
    }
    if (status == 0) {
        status = route_output(setup, spec.std_err, STDERR_FILENO, err_read, err_write, error);
    }
    if (status == 0 && !spec.working_dir.empty()) {
        status = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir.c_str());
    }
    if (status != 0) {
        error = {status, std::system_category()};
        return std::nullopt;
    }

    // The child starts with no blocked signals and default dispositions, whatever the GUI's threads did.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : reset_signals) {
        sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setsigmask(&setup.attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // A relative program is taken relative to the caller's folder, not the child's working folder.
    std::error_code absolute_error;
    auto program = std::filesystem::absolute(spec.program, absolute_error);
    if (absolute_error) {
        program = spec.program;
    }
    std::vector<std::string> argv_strings;
    argv_strings.push_back(program.string());
    argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
    auto env_strings = child_environment(spec.extra_env);
    auto argv = pointer_list(argv_strings);
    auto envp = pointer_list(env_strings);

    pid_t pid = -1;
    if (spec.end_with_parent) {
        // posix_spawn has no way to set the parent-death signal: the same steps, by hand.
        ForkPlan plan;
        plan.program = program.c_str();
        plan.argv = argv.data();
        plan.envp = envp.data();
        plan.working_dir = spec.working_dir.empty() ? nullptr : spec.working_dir.c_str();
        plan.null_input = spec.std_in == InputMode::Null;
        plan.outputs = {spec.std_out, spec.std_err};
        plan.pipe_ends = {out_write.get(), err_write.get()};
        pid = fork_ending_with_parent(plan, error);
        if (pid < 0) {
            return std::nullopt;
        }
    } else {
        status = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
        if (status != 0) {
            error = {status, std::system_category()};
            return std::nullopt;
        }
    }
    LaunchedChild child;
    child.process = ChildProcess(pid);
    child.std_out = ReadPipe(out_read.release());
    child.std_err = ReadPipe(err_read.release());
    return child;
}

std::optional<CapturedRun> run_captured(LaunchSpec spec, const RunLimit &limit, std::error_code &error) {
    const auto deadline = deadline_after(limit.time_limit);
    spec.std_out = OutputMode::Pipe;
    spec.std_err = OutputMode::Pipe;
    auto child = launch(spec, error);
    if (!child) {
        return std::nullopt;
    }
    CapturedRun run;
    // Both streams are drained together: a child that fills one pipe while we block on the other would
    // otherwise never end.
    struct Stream {
        ReadPipe *pipe;
        std::string *text;
    };
    const std::array<Stream, 2> streams{Stream{&child->std_out, &run.std_out}, Stream{&child->std_err, &run.std_err}};
    std::array<char, 8192> buffer{};
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Stream> open;
        for (const auto &stream : streams) {
            if (stream.pipe->is_open()) {
                waiting.push_back(pollfd{.fd = stream.pipe->native(), .events = POLLIN, .revents = 0});
                open.push_back(stream);
            }
        }
        if (open.empty()) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            run.end = RunEnd::TimedOut;
            break;
        }
        if (is_cancelled(limit.cancelled)) {
            run.end = RunEnd::Cancelled;
            break;
        }
        if (::poll(waiting.data(), waiting.size(), static_cast<int>(limit_check_interval.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (waiting.at(i).revents == 0) {
                continue;
            }
            const auto got = open.at(i).pipe->read(buffer.data(), buffer.size());
            if (got <= 0) {
                open.at(i).pipe->close();
            } else {
                open.at(i).text->append(buffer.data(), static_cast<std::size_t>(got));
            }
        }
    }
    child->std_out.close();
    child->std_err.close();
    if (run.end == RunEnd::Exited && !child->process.wait_until(deadline, limit.cancelled)) {
        run.end = is_cancelled(limit.cancelled) ? RunEnd::Cancelled : RunEnd::TimedOut;
    }
    if (run.end != RunEnd::Exited) {
        child->process.terminate(limit.grace);
    }
    run.exit_code = child->process.wait();
    return run;
}

std::optional<CapturedRun> run_captured(LaunchSpec spec, std::error_code &error) {
    return run_captured(std::move(spec), RunLimit{}, error);
}

std::optional<FinishedRun> run_to_end(const LaunchSpec &spec, const RunLimit &limit, std::error_code &error) {
    auto child = launch(spec, error);
    if (!child) {
        return std::nullopt;
    }
    child->std_out.close();
    child->std_err.close();
    FinishedRun run;
    if (!child->process.wait_until(deadline_after(limit.time_limit), limit.cancelled)) {
        run.end = is_cancelled(limit.cancelled) ? RunEnd::Cancelled : RunEnd::TimedOut;
        child->process.terminate(limit.grace);
    }
    run.exit_code = child->process.wait();
    return run;
}

std::optional<int> run_to_end(const LaunchSpec &spec, std::error_code &error) {
    const auto run = run_to_end(spec, RunLimit{}, error);
    if (!run) {
        return std::nullopt;
    }
    return run->exit_code;
}

} // namespace vantlock::platform
