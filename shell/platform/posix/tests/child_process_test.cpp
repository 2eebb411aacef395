#include "platform/posix/child_process.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vantlock::platform {
namespace {

using namespace std::chrono_literals;

LaunchSpec shell_command(const std::string &script, std::vector<std::string> args = {}) {
    LaunchSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script, "sh"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    return spec;
}

TEST(ChildProcess, PassesArgumentsFolderEnvironmentAndEmptyInput) {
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
    const auto dir = std::filesystem::temp_directory_path() / ("vantlock-posix-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto not_executable = dir / "plain-file";
    { std::ofstream(not_executable) << "#!/bin/sh\n"; }

    struct LaunchCase {
        LaunchSpec spec;
        std::string error;
    };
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
    EXPECT_EQ(polite->process.try_wait(error), std::nullopt);
    EXPECT_FALSE(error);
    polite->process.terminate(5s);
    EXPECT_EQ(polite->process.try_wait(error), 128 + 15);

    // A child that ignores SIGTERM is killed once the grace period is over.
    auto spec = shell_command("trap '' TERM; echo armed; while :; do sleep 1; done");
    spec.std_out = OutputMode::Pipe;
    auto stubborn = launch(spec, error);
    ASSERT_TRUE(stubborn) << error.message();
    std::array<char, 16> buffer{};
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
    const auto probe = "for fd in " + std::to_string(first->std_out.native()) + " " +
                       std::to_string(first->std_err.native()) +
                       "; do if [ -e /proc/self/fd/$fd ]; then echo \"leaked $fd\"; fi; done; echo checked";
    const auto run = run_captured(shell_command(probe), error);
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->std_out, "checked\n");
    first->process.terminate(2s);
}

TEST(ChildProcess, CapturesLargeOutputOnBothStreamsWithoutStalling) {
    // Each stream gets more than a pipe holds, so reading one stream to its end first would deadlock.
    std::error_code error;
    const auto run =
        run_captured(shell_command("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; "
                                   "head -c 300000 /dev/zero | tr '\\0' o; exit 4"),
                     error);
    ASSERT_TRUE(run) << error.message();
    EXPECT_EQ(run->exit_code, 4);
    EXPECT_EQ(run->std_out, std::string(600000, 'o'));
    EXPECT_EQ(run->std_err, std::string(300000, 'e'));
}

} // namespace
} // namespace vantlock::platform
