#pragma once

#include "lib/app_context.hpp"
#include "lib/command_reply.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock {

// Where events for the page go. Safe to call from any thread, and it outlives the window, so a thread
// that reports late never touches a window that is already gone.
class EventPort {
public:
    EventPort() = default;
    EventPort(const EventPort &) = delete;
    EventPort &operator=(const EventPort &) = delete;
    EventPort(EventPort &&) = delete;
    EventPort &operator=(EventPort &&) = delete;
    virtual ~EventPort() = default;

    // Queues the event; the page receives events in the order they were posted.
    void post(std::string_view event, std::string payload_json) { post_impl(event, std::move(payload_json)); }

protected:
    virtual void post_impl(std::string_view event, std::string payload_json) = 0;
};

// What the application asks of the window; every hook runs on the main thread.
struct ShellHooks {
    // A bridge call from the page: the command's name and its arguments as JSON text.
    std::function<CommandReply(std::string_view command, std::string_view args_json)> command;
    // An address a link or the page asked to see outside the window; returns the opener's error.
    std::function<std::optional<std::string>(std::string_view address)> open_external;
    // Once, after the main window exists and before the loop runs.
    std::function<void()> setup;
    // Once, after the loop has ended.
    std::function<void()> exit;
};

struct ShellOptions {
    // Lets WebKitWebDriver drive the window (tests).
    bool automation = false;
};

// The desktop window with its web view, the app scheme and the bridge.
class WindowShell {
public:
    WindowShell() = default;
    WindowShell(const WindowShell &) = delete;
    WindowShell &operator=(const WindowShell &) = delete;
    WindowShell(WindowShell &&) = delete;
    WindowShell &operator=(WindowShell &&) = delete;
    virtual ~WindowShell() = default;

    // Prepares the application and its main window; the error text when the platform refuses.
    std::optional<std::string> build(const AppContext &context, ShellHooks hooks) {
        return build_impl(context, std::move(hooks));
    }
    // Runs the event loop until the main window closes (or a SIGTERM/SIGINT closes it), then the exit hook.
    int run() { return run_impl(); }
    std::shared_ptr<EventPort> events() { return events_impl(); }

protected:
    virtual std::optional<std::string> build_impl(const AppContext &context, ShellHooks hooks) = 0;
    virtual int run_impl() = 0;
    virtual std::shared_ptr<EventPort> events_impl() = 0;
};

// Provided by the platform library.
std::unique_ptr<WindowShell> make_window_shell(const ShellOptions &options);

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it; false if no such thread
// could be created (then `body` has not run).
bool run_joined_with_stack(std::size_t stack_bytes, const std::function<void()> &body);

} // namespace vantlock
