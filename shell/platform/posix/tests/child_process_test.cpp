/*
 * GoogleTest cases for launch, ChildProcess, run_captured and run_to_end, driven mostly by /bin/sh
 * scripts. They check that arguments arrive literally, the working folder and environment, exit
 * codes and signals, launch errors, the escalation from SIGTERM to SIGKILL, that pipe descriptors
 * do not reach later children, large output on both streams, end_with_parent even when the parent
 * is killed, and time limits and cancellation. Small helpers build shell specs, poll for a
 * condition and read lines from a pipe; several checks rely on Linux /proc.
 */
#include "platform/posix/child_process.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantlock::platform {
namespace {

using namespace std::chrono_literals;

// "sh" becomes $0, so the extra arguments become $1 onwards: shell_command("echo $1", {"x"}) runs
// sh with {"-c", "echo $1", "sh", "x"} and prints x.
LaunchSpec shell_command(const std::string &script, std::vector<std::string> args = {}) {
    LaunchSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script, "sh"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    return spec;
}

TEST(ChildProcess, PassesArgumentsFolderEnvironmentAndEmptyInput) {
    // The arguments hold a space, an empty string, a quote, "$HOME" and "*"; the expected output
    // shows each arriving unchanged, so launch does no shell parsing of its own.
    auto spec = shell_command(R"(for a in "$@"; do printf '[%s]' "$a"; done; echo; pwd; )"
                              R"(echo "$VANTLOCK_T_ADDED|$VANTLOCK_T_REPLACED|$HOME"; cat; echo "in-done" >&2)",
                              {"two words", "", "quote\"d", "$HOME", "*"});
    spec.working_dir = "/usr";
    spec.extra_env = {{"VANTLOCK_T_ADDED", "added value"}, {"VANTLOCK_T_REPLACED", "new"}};
    ::setenv("VANTLOCK_T_REPLACED", "old", 1);
    std::error_code error;
    const auto run = run_captured(spec, error);
    ::unsetenv("VANTLOCK_T_REPLACED");
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->exit_code, 0);
    const char *home = std::getenv("HOME");
    EXPECT_EQ(run->std_out, "[two words][][quote\"d][$HOME][*]\n/usr\nadded value|new|" +
                                std::string(home != nullptr ? home : "") + "\n");
    EXPECT_EQ(run->std_err, "in-done\n"); // "cat" ended at once: the input is empty, not the terminal
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"exit 0", 0}, {"exit 7", 7}, {"kill -KILL $$", 128 + 9}, {"kill -TERM $$", 128 + 15}};
    for (const auto &[script, code] : cases) {
        std::error_code error;
        EXPECT_EQ(run_to_end(shell_command(script), error), code) << script;
    }
}

TEST(ChildProcess, LaunchFailuresCarryTheSystemError) {
    // The process id in the name keeps parallel test runs from sharing the folder.
    const auto dir = std::filesystem::temp_directory_path() / ("vantlock-posix-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto not_executable = dir / "plain-file";
    { std::ofstream(not_executable) << "#!/bin/sh\n"; }

    struct LaunchCase {
        LaunchSpec spec;
        std::string error;
    };
    // A missing program, a file without the execute bit and a missing working folder; each must
    // fail in launch itself with the system's error text.
    std::vector<LaunchCase> cases(3);
    cases[0].spec.program = dir / "missing";
    cases[0].error = "No such file or directory";
    cases[1].spec.program = not_executable;
    cases[1].error = "Permission denied";
    cases[2].spec = shell_command("exit 0");
    cases[2].spec.working_dir = dir / "no-such-folder";
    cases[2].error = "No such file or directory";
    for (const auto &c : cases) {
        std::error_code error;
        EXPECT_FALSE(launch(c.spec, error)) << c.spec.program;
        EXPECT_EQ(error.message(), c.error) << c.spec.program;
    }
    std::filesystem::remove_all(dir);
}

TEST(ChildProcess, ExitQueryDoesNotBlockAndTerminateEscalates) {
    std::error_code error;
    auto polite = launch(shell_command("exec sleep 30"), error);
    ASSERT_TRUE(polite) << error.message();
    // While the child runs, try_wait returns nothing and leaves `error` empty.
    EXPECT_EQ(polite->process.try_wait(error), std::nullopt);
    EXPECT_FALSE(error);
    // exec makes sleep the child itself, so SIGTERM reaches it directly; 5 s of grace is ample, so
    // the result is 143 from SIGTERM, not 137.
    polite->process.terminate(5s);
    // After terminate has waited, try_wait returns the remembered code.
    EXPECT_EQ(polite->process.try_wait(error), 128 + 15);

    // A child that ignores SIGTERM is killed once the grace period is over.
    auto spec = shell_command("trap '' TERM; echo armed; while :; do sleep 1; done");
    spec.std_out = OutputMode::Pipe;
    auto stubborn = launch(spec, error);
    ASSERT_TRUE(stubborn) << error.message();
    std::array<char, 16> buffer{};
    // Waiting for "armed" guarantees the trap is installed; a SIGTERM sent earlier would end the
    // shell with 143 instead of 137.
    ASSERT_GT(stubborn->std_out.read(buffer.data(), buffer.size()), 0); // the trap is in place
    stubborn->process.terminate(300ms);
    EXPECT_EQ(stubborn->process.try_wait(error), 128 + 9);
}

TEST(ChildProcess, PipeEndsDoNotLeakIntoLaterChildren) {
    // A later child (the database server, for one) holding the API server's pipes would keep them open
    // after the readers let go.
    std::error_code error;
    auto spec = shell_command("exec sleep 30");
    spec.std_out = OutputMode::Pipe;
    spec.std_err = OutputMode::Pipe;
    auto first = launch(spec, error);
    ASSERT_TRUE(first) << error.message();
    // The probe child prints "leaked N" for each descriptor number of the first child's pipe ends
    // that exists in its own /proc/self/fd.
    const auto probe = "for fd in " + std::to_string(first->std_out.native()) + " " +
                       std::to_string(first->std_err.native()) +
                       "; do if [ -e /proc/self/fd/$fd ]; then echo \"leaked $fd\"; fi; done; echo checked";
    const auto run = run_captured(shell_command(probe), error);
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->std_out, "checked\n");
    // Ends the sleeping child so it does not outlive the test.
    first->process.terminate(2s);
}

TEST(ChildProcess, CapturesLargeOutputOnBothStreamsWithoutStalling) {
    // Each stream gets more than a pipe holds, so reading one stream to its end first would deadlock.
    std::error_code error;
    // Standard output gets two 300000-byte bursts with a 300000-byte standard error burst between
    // them, so both streams must be drained together; exit 4 checks that the code survives the
    // capture.
    const auto run =
        run_captured(shell_command("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; "
                                   "head -c 300000 /dev/zero | tr '\\0' o; exit 4"),
                     error);
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->exit_code, 4);
    EXPECT_EQ(run->std_out, std::string(600000, 'o'));
    EXPECT_EQ(run->std_err, std::string(300000, 'e'));
}

// Alive and not a zombie: a process reparented to an init that does not reap would otherwise look alive.
bool process_running(int pid) {
    if (::kill(pid, 0) != 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) != "Z";
}

// Checks the condition before the deadline, so a condition already true passes even with a zero
// timeout; otherwise it retries every 20 ms.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Reads one byte at a time so nothing after the newline is taken from the pipe; it stops at a
// newline, the end of the stream or an error, and leaves the newline out.
std::string read_line(ReadPipe &pipe) {
    std::string line;
    std::array<char, 1> byte{};
    while (pipe.read(byte.data(), 1) == 1 && byte[0] != '\n') {
        line += byte[0];
    }
    return line;
}

// The intermediate process starts the child with end_with_parent and is then killed with SIGKILL, which
// leaves it no chance to stop anything itself: the child must end all the same. A child started from a
// thread that has ended must keep running until then (the death signal follows the thread that forked).
TEST(ChildProcess, EndsWithItsParentEvenAfterSigkill) {
    // The helper program takes the mode as its argument and is expected to report a line of the
    // form "<pid> running".
    for (const std::string mode : {"main", "thread"}) {
        SCOPED_TRACE(mode);
        LaunchSpec spec;
        spec.program = VANTLOCK_END_WITH_PARENT_HELPER;
        spec.args = {mode};
        spec.std_out = OutputMode::Pipe;
        std::error_code error;
        auto intermediate = launch(spec, error);
        ASSERT_TRUE(intermediate) << error.message();
        std::istringstream report(read_line(intermediate->std_out));
        int child_pid = 0;
        std::string state;
        // If parsing fails child_pid stays 0, and the assertion below shows the line that was
        // read.
        report >> child_pid >> state;
        ASSERT_GT(child_pid, 0) << report.str();
        EXPECT_EQ(state, "running");
        EXPECT_TRUE(process_running(child_pid));

        ::kill(intermediate->process.id(), SIGKILL);
        // SIGKILL gives 128 + 9 through wait.
        EXPECT_EQ(intermediate->process.wait(), 128 + SIGKILL);
        // Allows up to 10 s for the death signal to end the grandchild.
        EXPECT_TRUE(eventually([&] { return !process_running(child_pid); }, 10s));
        // Cleans up so a failing case leaves no stray process.
        if (process_running(child_pid)) {
            ::kill(child_pid, SIGKILL);
        }
    }
}

TEST(ChildProcess, EndWithParentKeepsTheLaunchContract) {
    // The hand-made fork path must route streams, folder, environment and launch errors as posix_spawn does.
    auto spec = shell_command(R"(pwd; echo "$VANTLOCK_T_ADDED"; cat; echo err >&2; exit 5)");
    spec.working_dir = "/usr";
    spec.extra_env = {{"VANTLOCK_T_ADDED", "added"}};
    spec.end_with_parent = true;
    std::error_code error;
    const auto run = run_captured(spec, error);
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->exit_code, 5);
    EXPECT_EQ(run->std_out, "/usr\nadded\n");
    EXPECT_EQ(run->std_err, "err\n");

    // Even on this path a missing program must fail in launch with ENOENT in `error`.
    LaunchSpec missing;
    missing.program = "/nonexistent/vantlock-program";
    missing.end_with_parent = true;
    EXPECT_FALSE(launch(missing, error));
    EXPECT_EQ(error.message(), "No such file or directory");
}

TEST(ChildProcess, LimitedRunsEndChildrenThatOverstay) {
    struct LimitCase {
        std::string name;
        std::string script;
        std::chrono::milliseconds time_limit;
        std::chrono::milliseconds cancel_after; // zero: never cancelled
        RunEnd end;
        int exit_code;
        std::string std_out;
    };
    // 143 is expected where SIGTERM suffices and 137 where the trap ignores it. The case that
    // closes its output shows the limit still applies after both pipes reach their end, and the
    // cancelled case has a 30 s limit so only cancellation after 300 ms can end it.
    const std::vector<LimitCase> cases = {
        {"ends in time", "echo done; exit 3", 30s, 0ms, RunEnd::Exited, 3, "done\n"},
        {"hangs past the limit", "echo partial; exec sleep 30", 300ms, 0ms, RunEnd::TimedOut, 128 + 15, "partial\n"},
        {"ignores SIGTERM", "trap '' TERM; echo armed; while :; do sleep 1; done", 300ms, 0ms, RunEnd::TimedOut,
         128 + 9, "armed\n"},
        {"closes its output and hangs", "exec >&- 2>&-; exec sleep 30", 300ms, 0ms, RunEnd::TimedOut, 128 + 15, ""},
        {"cancelled by a newer request", "echo partial; exec sleep 30", 30s, 300ms, RunEnd::Cancelled, 128 + 15,
         "partial\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        RunLimit limit;
        limit.time_limit = c.time_limit;
        // A short grace keeps the SIGKILL case to about 600 ms.
        limit.grace = 300ms;
        if (c.cancel_after > 0ms) {
            // Time is measured from `started`, set before run_captured, so when run_to_end below
            // uses the same limit the predicate is already true and cancels at its first check.
            limit.cancelled = [&] { return std::chrono::steady_clock::now() - started >= c.cancel_after; };
        }
        std::error_code error;
        const auto captured = run_captured(shell_command(c.script), limit, error);
        ASSERT_TRUE(captured) << error.message();
        EXPECT_EQ(captured->end, c.end);
        EXPECT_EQ(captured->exit_code, c.exit_code);
        EXPECT_EQ(captured->std_out, c.std_out);

        // The same limit applied without capture must end the same way; output goes nowhere here,
        // so only the ending and the code are compared.
        const auto finished = run_to_end(shell_command(c.script), limit, error);
        ASSERT_TRUE(finished) << error.message();
        EXPECT_EQ(finished->end, c.end);
        EXPECT_EQ(finished->exit_code, c.exit_code);
    }
}

} // namespace
} // namespace vantlock::platform
