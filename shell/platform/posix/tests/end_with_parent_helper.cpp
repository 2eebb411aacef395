// The intermediate process of the parent-death tests: starts `/bin/sleep 600` with end_with_parent set,
// from its main thread ("main") or from a thread that has ended by the time it reports ("thread"), prints
// "<pid> running" or "<pid> ended" once the child has had time to receive a signal, then waits to be killed.
#include "platform/posix/child_process.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string_view mode = argv[1];
    vantlock::platform::LaunchSpec spec;
    spec.program = "/bin/sleep";
    spec.args = {"600"};
    spec.end_with_parent = true;
    std::optional<vantlock::platform::LaunchedChild> child;
    std::error_code error;
    if (mode == "thread") {
        std::thread([&] { child = vantlock::platform::launch(spec, error); }).join();
    } else {
        child = vantlock::platform::launch(spec, error);
    }
    if (!child) {
        (void)std::printf("launch failed: %s\n", error.message().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::error_code ignored;
    const bool running = !child->process.try_wait(ignored);
    (void)std::printf("%d %s\n", child->process.id(), running ? "running" : "ended");
    (void)std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
