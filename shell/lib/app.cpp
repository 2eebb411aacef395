/*
 * Connects the window shell to application code: AppBuilder fills an App and build wires the
 * shell's hooks to it, dispatch gates commands by permission and turns parse errors and exceptions
 * into failure replies, and AppEventSink forwards only permitted events to the shell's event port.
 * The hooks capture a reference to the heap-held App, so they stay valid after build moves the
 * owning pointer out.
 */
#include "lib/app.hpp"

#include <exception>
#include <nlohmann/json.hpp>

namespace vantlock {

AppEventSink::AppEventSink(std::shared_ptr<EventPort> port, PermissionSet permissions)
    : m_port(std::move(port)), m_permissions(std::move(permissions)) {}

void AppEventSink::emit(std::string_view event, std::string payload_json) {
    // Events the permission set does not allow are dropped silently.
    if (!m_permissions.allows_event(event)) {
        return;
    }
    m_port->post(event, std::move(payload_json));
}

bool AppEventSink::manager_registered() const {
    return m_manager_registered.load();
}

void AppEventSink::release_manager() {
    m_manager_registered.store(false);
}

App::~App() = default;

int App::run(std::function<void(App &)> on_exit) {
    m_on_exit = std::move(on_exit);
    return m_shell->run();
}

CommandReply App::dispatch(std::string_view command, std::string_view args_json) {
    if (!m_context.permissions.allows_command(command)) {
        return CommandReply::failure("command " + std::string(command) + " is not allowed");
    }
    // Parsing without exceptions yields a discarded value on malformed JSON, which becomes a
    // failure reply.
    auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded()) {
        return CommandReply::failure("invalid arguments for command " + std::string(command));
    }
    try {
        return m_commands(*this, command, args);
    } catch (const std::exception &error) {
        // Any std::exception from a handler becomes a failure reply carrying its message.
        return CommandReply::failure(error.what());
    }
}

std::optional<std::string> App::open_external(std::string_view address) {
    // A returned string is the refusal reason; the opener's own result is passed through
    // otherwise.
    if (!m_context.permissions.open_addresses) {
        return std::string("opening addresses is not allowed");
    }
    if (!is_external_address(address)) {
        return "only http, https, mailto and tel addresses open outside the window: " + std::string(address);
    }
    return m_opener->open_address(address);
}

AppBuilder::AppBuilder(std::unique_ptr<WindowShell> shell) : m_app(new App()) {
    m_app->m_shell = std::move(shell);
}

AppBuilder &AppBuilder::opener(std::unique_ptr<Opener> opener) {
    m_app->m_opener = std::move(opener);
    return *this;
}

AppBuilder &AppBuilder::commands(CommandHandler handler) {
    m_app->m_commands = std::move(handler);
    return *this;
}

AppBuilder &AppBuilder::setup(std::function<void(App &)> hook) {
    m_app->m_setup = std::move(hook);
    return *this;
}

AppBuilder::Built AppBuilder::build(AppContext context) {
    App &app = *m_app;
    app.m_context = std::move(context);
    // The sink receives its own copy of the permissions, taken after the context is stored.
    app.m_sink = std::make_shared<AppEventSink>(app.m_shell->events(), app.m_context.permissions);

    ShellHooks hooks;
    hooks.command = [&app](std::string_view command, std::string_view args_json) {
        return app.dispatch(command, args_json);
    };
    hooks.open_external = [&app](std::string_view address) { return app.open_external(address); };
    hooks.setup = [&app] {
        if (app.m_setup) {
            app.m_setup(app);
        }
    };
    hooks.exit = [&app] {
        // From here on the services must not treat the application as theirs: a watcher that sees the
        // API server go away during exit must not report a failed start.
        app.m_sink->release_manager();
        if (app.m_on_exit) {
            app.m_on_exit(app);
        }
        // State is cleared last, after on_exit has run.
        app.m_state.clear();
    };
    if (auto error = app.m_shell->build(app.m_context, std::move(hooks))) {
        // On failure the builder keeps the App and returns no pointer with the shell's error.
        return {nullptr, std::move(*error)};
    }
    return {std::move(m_app), {}};
}

} // namespace vantlock
