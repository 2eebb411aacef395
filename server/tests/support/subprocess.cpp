/*
 * Runs a child program with fork and execve, with an environment merged from the parent's, a list
 * of names to drop, and overrides. The child's standard output and error go through pipes, each
 * drained by its own reader thread. Those threads store stdout as lines and stderr as raw text,
 * under m_mutex, and signal m_changed. Callers wait for a matching line, for both pipes to close,
 * or for the exit status via polling waitpid. The destructor kills a child that was never reaped
 * and joins both readers. run_to_end combines these steps into one blocking call.
 */
#include "support/subprocess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied as the base of the child's environment.
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace vantlock::api::testing {

Process::Process(const ProcessOptions &options) {
    // A map keyed by name makes duplicates collapse and gives a sorted environment. The order of
    // steps is: inherited values, then removals, then overrides, so an override still sets a name
    // that is also in unset_env.
    std::map<std::string, std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) {
            // Inherited entries without '=' are dropped.
            env[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    for (const auto &name : options.unset_env) {
        env.erase(name);
    }
    for (const auto &[name, value] : options.env) {
        env[name] = value;
    }
    // envp and argv point into these strings, so they must stay alive and unresized until execve.
    std::vector<std::string> env_text;
    env_text.reserve(env.size());
    for (const auto &[name, value] : env) {
        env_text.push_back(name + "=" + value);
    }
    std::vector<char *> envp;
    for (auto &text : env_text) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    // Copied so data() gives the mutable char* that execve wants. argv[0] is used directly as the
    // program path, with no PATH search.
    std::vector<std::string> args = options.argv;
    std::vector<char *> argv;
    for (auto &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe ends out of exec'd programs. The copies made with dup2 onto 0, 1
    // and 2 do not carry the flag, so those survive the exec in the child.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Converted before fork; an empty path leaves the child in the current folder.
    const auto cwd = options.cwd.string();
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        // In the child, standard input becomes /dev/null and the write ends of the pipes become
        // stdout and stderr.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The test runner blocks no signals we care about, but a child must start with a clean mask.
        sigset_t none;
        // The signal mask is inherited across fork and execve, so it is reset here.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Exit code 126 signals a failed chdir. Exit code 127 signals a failed execve, and its
        // message goes to the captured stderr.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        const std::string message = std::string("exec failed: ") + std::strerror(errno) + "\n";
        (void)::write(2, message.data(), message.size());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends were closed just above, so each reader sees end-of-file once no
    // process holds them. The threads capture this, which is why moving is deleted.
    m_out_reader = std::thread([this, fd = out[0]] { read_stream(fd, true); });
    m_err_reader = std::thread([this, fd = err[0]] { read_stream(fd, false); });
}

Process::~Process() {
    // m_exit is set only by wait_exit, so a child whose exit was never collected is killed and
    // reaped here before the readers are joined.
    if (!m_exit) {
        ::kill(m_pid, SIGKILL);
        wait_exit(std::chrono::seconds(10));
    }
    // Each join blocks until that pipe reaches end-of-file.
    if (m_out_reader.joinable()) {
        m_out_reader.join();
    }
    if (m_err_reader.joinable()) {
        m_err_reader.join();
    }
}

void Process::read_stream(int fd, bool is_stdout) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof(buffer));
        // Reads interrupted by a signal are retried; 0 (end-of-file) or any other error ends the
        // loop.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        const std::lock_guard lock(m_mutex);
        if (!is_stdout) {
            // Stderr is stored as raw bytes and wakes no waiter; only stdout lines and the final
            // close notify.
            m_stderr.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        // Splits complete lines and keeps the rest pending. For example, chunks "ab\ncd" then
        // "e\n" yield "ab" and then "cde". A '\r' stays in the line.
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            m_stdout.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        m_changed.notify_all();
    }
    ::close(fd);
    const std::lock_guard lock(m_mutex);
    // A last line without a trailing newline is kept when the stream ends.
    if (is_stdout && !pending.empty()) {
        m_stdout.push_back(pending);
    }
    (is_stdout ? m_stdout_open : m_stderr_open) = false;
    m_changed.notify_all();
}

// `checked` makes each stored line tested once, starting with lines already captured before the
// call.
bool Process::wait_for_line(const std::function<bool(const std::string &)> &match, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    std::size_t checked = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; checked < m_stdout.size(); ++checked) {
            if (match(m_stdout[checked])) {
                return true;
            }
        }
        // Once stdout has closed and nothing matched, returns false without waiting for the
        // timeout.
        if (!m_stdout_open) {
            return false;
        }
        // A wake-up, spurious or not, leads back to the scan above. On timeout, lines that arrived
        // meanwhile get one last check.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; checked < m_stdout.size(); ++checked) {
                if (match(m_stdout[checked])) {
                    return true;
                }
            }
            return false;
        }
    }
}

bool Process::wait_output_closed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate form rechecks both flags after every wake-up.
    return m_changed.wait_for(lock, timeout, [&] { return !m_stdout_open && !m_stderr_open; });
}

std::vector<std::string> Process::stdout_lines() const {
    const std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so the reader thread can keep appending.
    return m_stdout;
}

std::string Process::stderr_text() const {
    const std::lock_guard lock(m_mutex);
    return m_stderr;
}

void Process::send_signal(int signal) const {
    // No signal goes out after the child has been reaped, because its pid may already belong to
    // another process.
    if (!m_exit) {
        ::kill(m_pid, signal);
    }
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
    if (m_exit) {
        return m_exit;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Polled with WNOHANG every 10 ms until the deadline.
        const auto done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Normal exit gives the exit status; a signal gives 128 plus its number. For example,
            // SIGKILL (9) gives 137.
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exit;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Never throws for a slow child: after `timeout` it is killed and, if still not reaped within 10
// s, exit_code stays -1.
Completed run_to_end(const ProcessOptions &options, std::chrono::milliseconds timeout) {
    Completed completed;
    {
        Process process(options);
        auto code = process.wait_exit(timeout);
        if (!code) {
            process.send_signal(SIGKILL);
            code = process.wait_exit(std::chrono::seconds(10));
        }
        completed.exit_code = code.value_or(-1);
        // Let the readers drain what the child wrote before it ended.
        process.wait_output_closed(std::chrono::seconds(5));
        for (const auto &line : process.stdout_lines()) {
            // Lines are rejoined with '\n', so non-empty output always ends in a newline even when
            // the child's last line had none.
            completed.out += line + "\n";
        }
        completed.err = process.stderr_text();
    }
    // The inner scope has already destroyed the Process, joining its readers, before the result is
    // returned.
    return completed;
}

} // namespace vantlock::api::testing
