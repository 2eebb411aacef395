/*
 * Starts the desktop program. It parses the command line, optionally installs a timing trace sink,
 * and puts the backend manager into managed state. It then wires the command, setup and exit hooks
 * into an AppBuilder, builds the context and the application, and runs the event loop. The setup
 * hook starts the manager once the window exists, and the exit hook shuts it down after the loop
 * ends. Unknown arguments end the program with status 2, and build failures go through
 * stop_program.
 */
#include "backend/backend_manager.hpp"
#include "backend/diagnostic_log.hpp"
#include "lib/app.hpp"
#include "lib/app_context.hpp"
#include "lib/commands.hpp"
#include "lib/stop_program.hpp"
#include "platform/opener.hpp"
#include "platform/window_shell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// 8 MiB, the stack size the context thread is created with.
constexpr std::size_t context_stack_bytes = std::size_t{8} * 1024 * 1024;

// The context is a large structure; it is built on a thread whose stack is known to hold it.
vantlock::AppContext build_context() {
    std::optional<vantlock::AppContext> context;
    std::string error;
    // generate_context's exceptions are caught on the worker itself, since they cannot cross into
    // this thread; only the message is carried back.
    const bool ran = vantlock::run_joined_with_stack(context_stack_bytes, [&] {
        try {
            context = vantlock::generate_context();
        } catch (const std::exception &failure) {
            error = failure.what();
        }
    });
    if (!ran) {
        vantlock::stop_program("unable to create thread with 8MiB stack");
    }
    if (!context) {
        vantlock::stop_program("generated context failed during creation: " + error);
    }
    return std::move(*context);
}

// Only "--automation" is recognised; any other argument is reported on stderr and makes the whole
// parse fail.
std::optional<vantlock::ShellOptions> parse_arguments(int argc, char **argv) {
    vantlock::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--automation") {
            options.automation = true;
        } else {
            (void)std::fprintf(stderr, "vantlock: unknown argument %s\n", argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

// VANTLOCK_TRACE prints the diagnostic lines with the time since start, for `make bench` and debugging.
void install_trace_sink() {
    // An empty VANTLOCK_TRACE counts as unset.
    const char *trace = std::getenv("VANTLOCK_TRACE");
    if (trace == nullptr || *trace == '\0') {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Each line is printed on stderr as "[+12 ms] text", where 12 is the time since the sink was
    // installed; the level is ignored.
    vantlock::diagnostic::set_sink([start](vantlock::diagnostic::Level /*level*/, std::string_view line) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        (void)std::fprintf(stderr, "[+%lld ms] %.*s\n", static_cast<long long>(ms), static_cast<int>(line.size()),
                           line.data());
    });
}

} // namespace

int main(int argc, char **argv) {
    const auto options = parse_arguments(argc, argv);
    if (!options) {
        return 2;
    }
    install_trace_sink();

    auto manager = std::make_shared<vantlock::BackendManager>();

    vantlock::AppBuilder builder(vantlock::make_window_shell(*options));
    builder.opener(vantlock::make_opener());
    builder.manage(manager);
    manager.reset(); // from here on the application holds the only reference
    // The manager is looked up on every call, so once the managed state is released a command
    // fails with this fixed text instead of reaching the manager.
    builder.commands([](vantlock::App &app, std::string_view command, const nlohmann::json &args) {
        auto managed = app.state().get<vantlock::BackendManager>();
        if (!managed) {
            return vantlock::CommandReply::failure("the local services are not available");
        }
        return vantlock::run_backend_command(command, args, {*managed, app.opener()});
    });
    // The event sink is attached before start, so the manager has somewhere to send status and log
    // events from its first moment of running.
    builder.setup([](vantlock::App &app) {
        if (auto managed = app.state().get<vantlock::BackendManager>()) {
            managed->attach(app.handle());
            managed->start();
        }
    });

    auto context = build_context();
    auto built = builder.build(std::move(context));
    if (!built.app) {
        vantlock::stop_program("error while building Vantlock desktop: " + built.error);
    }

    // Shutdown happens in the exit hook while the manager is still managed; the loop's exit status
    // becomes the process's status.
    return built.app->run([](vantlock::App &app) {
        if (auto managed = app.state().get<vantlock::BackendManager>()) {
            managed->shutdown();
        }
    });
}
