#pragma once

#include "backend/event_sink.hpp"
#include "lib/app_context.hpp"
#include "lib/command_reply.hpp"
#include "lib/managed_state.hpp"
#include "platform/opener.hpp"
#include "platform/window_shell.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock {

class App;

// Runs one bridge command; `args` is the parsed argument object (null when the page sent none).
using CommandHandler = std::function<CommandReply(App &app, std::string_view command, const nlohmann::json &args)>;

// The application as the local services see it: events go to the page, and it says when exit has begun.
class AppEventSink final : public EventSink {
public:
    AppEventSink(std::shared_ptr<EventPort> port, PermissionSet permissions);

    void emit(std::string_view event, std::string payload_json) override;
    [[nodiscard]] bool manager_registered() const override;

    void release_manager();

private:
    std::shared_ptr<EventPort> m_port;
    PermissionSet m_permissions;
    std::atomic<bool> m_manager_registered{true};
};

// The running application: its window, managed state, commands and opener.
class App {
public:
    App(const App &) = delete;
    App &operator=(const App &) = delete;
    App(App &&) = delete;
    App &operator=(App &&) = delete;
    ~App();

    ManagedState &state() { return m_state; }
    Opener &opener() { return *m_opener; }
    [[nodiscard]] const AppContext &context() const { return m_context; }
    [[nodiscard]] std::shared_ptr<AppEventSink> handle() const { return m_sink; }

    // Runs the event loop; `on_exit` runs once on the main thread when the loop has ended, after which the
    // managed state is released. Returns the loop's exit status.
    int run(std::function<void(App &)> on_exit);

    // The single boundary where a command's exceptions become its failure text.
    CommandReply dispatch(std::string_view command, std::string_view args_json);
    std::optional<std::string> open_external(std::string_view address);

private:
    friend class AppBuilder;
    App() = default;

    std::unique_ptr<WindowShell> m_shell;
    std::unique_ptr<Opener> m_opener;
    ManagedState m_state;
    CommandHandler m_commands;
    std::function<void(App &)> m_setup;
    std::function<void(App &)> m_on_exit;
    AppContext m_context;
    std::shared_ptr<AppEventSink> m_sink;
};

class AppBuilder {
public:
    // Starts from the window shell's defaults.
    explicit AppBuilder(std::unique_ptr<WindowShell> shell);

    // The opener serves open_data_dir and the link interception, which is always on: links that would
    // open a new window go to the system's default handler instead.
    AppBuilder &opener(std::unique_ptr<Opener> opener);
    template <class T> AppBuilder &manage(std::shared_ptr<T> value) {
        m_app->m_state.manage(std::move(value));
        return *this;
    }
    AppBuilder &commands(CommandHandler handler);
    // Runs once the main window exists, before the event loop.
    AppBuilder &setup(std::function<void(App &)> hook);

    struct Built {
        std::unique_ptr<App> app;
        std::string error; // set when `app` is null
    };
    // Creates the application and its main window from the context.
    Built build(AppContext context);

private:
    std::unique_ptr<App> m_app;
};

} // namespace vantlock
