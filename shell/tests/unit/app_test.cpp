// The application object around a stand-in window: what the page may call, what the services see of the
// application, and the order of things at exit.
#include "lib/app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantlock {
namespace {

// Keeps every posted event and its payload in order, so tests can see which events got past the
// application's permission check.
class RecordingPort final : public EventPort {
public:
    std::vector<std::pair<std::string, std::string>> posted;

protected:
    void post_impl(std::string_view event, std::string payload_json) override {
        posted.emplace_back(event, std::move(payload_json));
    }
};

// Runs the hooks the way a real window does: setup, then (when the window closes) exit.
class ScriptedShell final : public WindowShell {
public:
    // The port is shared with the fixture, which reads the recorded events from it.
    explicit ScriptedShell(std::shared_ptr<RecordingPort> port) : m_port(std::move(port)) {}
    // Public so tests can call the command and open_external hooks directly, the way a page or a
    // link would.
    ShellHooks hooks;

protected:
    std::optional<std::string> build_impl(const AppContext & /*context*/, ShellHooks given) override {
        hooks = std::move(given);
        return std::nullopt;
    }
    // Calls setup and then exit at once, as if the window closed as soon as it opened.
    int run_impl() override {
        hooks.setup();
        hooks.exit();
        return 0;
    }
    std::shared_ptr<EventPort> events_impl() override { return m_port; }

private:
    std::shared_ptr<RecordingPort> m_port;
};

// Reports success for every address and path without opening anything, so any refusal comes from
// the application itself.
class NoOpener final : public Opener {
protected:
    std::optional<std::string> open_address_impl(std::string_view /*address*/) override { return std::nullopt; }
    std::optional<std::string> open_path_impl(std::string_view /*path*/) override { return std::nullopt; }
};

struct Services {};

AppContext test_context() {
    AppContext context;
    context.permissions.commands = {"echo", "explode"};
    context.permissions.events = {"backend://status"};
    context.permissions.open_addresses = true;
    return context;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port = std::make_shared<RecordingPort>();
        auto shell = std::make_unique<ScriptedShell>(m_port);
        // The raw pointer is kept to reach the hooks after ownership of the shell has moved into
        // the builder.
        m_shell = shell.get();
        AppBuilder builder(std::move(shell));
        builder.opener(std::make_unique<NoOpener>());
        builder.manage(std::make_shared<Services>());
        // echo returns the parsed arguments re-serialised, so {"lines":5} comes back unchanged,
        // and explode throws, so the test covers both a returned reply and a thrown failure.
        builder.commands([](App & /*app*/, std::string_view command, const nlohmann::json &args) {
            if (command == "explode") {
                throw std::runtime_error("the disk is full");
            }
            return CommandReply::value(args.dump());
        });
        auto built = builder.build(test_context());
        ASSERT_TRUE(built.app) << built.error;
        m_app = std::move(built.app);
    }

    std::shared_ptr<RecordingPort> m_port;
    ScriptedShell *m_shell = nullptr;
    std::unique_ptr<App> m_app;
};

TEST_F(AppTest, CommandsOutsideThePermissionSetOrWithBrokenArgumentsFailWithText) {
    struct Case {
        const char *command;
        const char *args;
        bool ok;
        const char *text;
    };
    // A thrown exception's message becomes the reply text; an unlisted command and arguments that
    // are not JSON are refused with a text that names the command.
    const Case cases[] = {
        {"echo", R"({"lines":5})", true, R"({"lines":5})"},
        {"echo", "null", true, "null"},
        {"explode", "null", false, "the disk is full"},
        {"backend_restart", "null", false, "command backend_restart is not allowed"},
        {"echo", "{not json", false, "invalid arguments for command echo"},
    };
    for (const auto &c : cases) {
        const auto reply = m_shell->hooks.command(c.command, c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
        EXPECT_EQ(reply.text, c.text) << c.command << " " << c.args;
    }
}

TEST_F(AppTest, OnlyWebAndMailAddressesLeaveTheWindow) {
    EXPECT_EQ(m_shell->hooks.open_external("https://example.com"), std::nullopt);
    // A file: address is refused, and the error text names the address.
    const auto refused = m_shell->hooks.open_external("file:///etc/passwd");
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("file:///etc/passwd"), std::string::npos);
}

TEST_F(AppTest, TheServicesSeeOnlyPermittedEventsAndLoseTheApplicationWhenExitBegins) {
    auto sink = m_app->handle();
    EXPECT_TRUE(sink->manager_registered());
    sink->emit("backend://status", R"({"phase":"preparing"})");
    sink->emit("backend://secret", R"("x")");
    ASSERT_EQ(m_port->posted.size(), 1U);
    EXPECT_EQ(m_port->posted[0].first, "backend://status");

    // A weak pointer lets the test see when the application has let go of the services without
    // keeping them alive itself.
    std::weak_ptr<Services> services = m_app->state().get<Services>();
    bool held_during_exit = false;
    bool registered_during_exit = true;
    // The callback given to run is called during exit, where it records what the application and
    // the services see at that moment.
    m_app->run([&](App &app) {
        held_during_exit = app.state().get<Services>() != nullptr;
        registered_during_exit = sink->manager_registered();
    });
    // The exit hook still finds the state, but the services already see the application gone; after the
    // hook the application holds nothing.
    EXPECT_TRUE(held_during_exit);
    EXPECT_FALSE(registered_during_exit);
    EXPECT_TRUE(services.expired());
}

// EXPECT_EXIT runs the block in a child process; the second int must end it with code 1 and that
// message on stderr.
TEST(ManagedState, ASecondValueOfTheSameTypeStopsTheProgram) {
    EXPECT_EXIT(
        {
            ManagedState state;
            state.manage(std::make_shared<int>(1));
            state.manage(std::make_shared<int>(2));
        },
        ::testing::ExitedWithCode(1), "state for this type is already managed");
}

} // namespace
} // namespace vantlock
