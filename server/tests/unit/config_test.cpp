/*
 * Tests load_config with command-line arguments and an environment read through a lookup function,
 * so no process environment is touched. The tests cover which source wins, the defaults, the JSON
 * settings module, and each way a configuration is refused.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>
#include <map>

namespace vantlock::api {
namespace {

// Turns a map into the lookup callback. A name missing from the map answers nullopt, as an unset
// variable would.
Result<EngineConfig> load(const std::map<std::string, std::string> &env, const std::vector<std::string> &args = {}) {
    return load_config(args, [&](std::string_view name) -> std::optional<std::string> {
        if (auto found = env.find(std::string(name)); found != env.end()) {
            return found->second;
        }
        return std::nullopt;
    });
}

TEST(ConfigTest, ReadsTheLaunchEnvironmentAndTheCommandLine) {
    const auto config =
        load({{"VANTLOCK_DATA_DIR", "/data"}, {"VANTLOCK_DB_PORT", "5555"}, {"VANTLOCK_API_PORT", "9000"}},
             {"--port", "9100"});
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->data_dir, "/data");
    EXPECT_EQ(config->database.port, 5555);
    EXPECT_EQ(config->api_port, 9100); // the command line wins
    // Both file paths are built under data_dir rather than set on their own.
    EXPECT_EQ(config->log_file(), "/data/logs/backend.log");
    EXPECT_EQ(config->password_file(), "/data/secrets/pg-admin-password");

    // Only the data directory is given here, so both ports come from their defaults.
    const auto defaults = load({{"VANTLOCK_DATA_DIR", "/data"}});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->api_port, 8321);
    EXPECT_EQ(defaults->database.port, 54329);
}

// Keys the loader does not know, such as DEBUG, are passed over rather than refused. Known keys
// replace their defaults, including a JSON array for the extra origins.
TEST(ConfigTest, AppliesTheSettingsModuleAndIgnoresNamesItDoesNotKnow) {
    const auto config = load({{"VANTLOCK_DATA_DIR", "/d"},
                              {"VANTLOCK_ENGINE_SETTINGS",
                               R"({"CONTROL_DATABASE": "other_control", "HTTP_THREADS": 4, "DEBUG": true,
                                   "CORS_EXTRA_ORIGINS": ["http://127.0.0.1:5173"], "LOG_LEVEL": "debug",
                                   "WEB_DIST": "/srv/dist"})"}});
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->control_database, "other_control");
    EXPECT_EQ(config->http_threads, 4);
    EXPECT_EQ(config->cors_extra_origins, std::vector<std::string>{"http://127.0.0.1:5173"});
    EXPECT_EQ(config->log_level, LogLevel::Debug);
    EXPECT_EQ(config->web_dist, "/srv/dist");
}

TEST(ConfigTest, RefusesWhatTheEngineCannotRunWith) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        std::string error_part;
    };
    // Each case only needs the error to contain its fragment, so the wording around it can change.
    // Ports such as 70000 and 0 fall outside the valid range. The quote in the control database
    // name makes it unusable. Setting TEMPLATE_DATABASE to vantlock_control collides with the
    // control database.
    const Case cases[] = {
        {{}, {}, "VANTLOCK_DATA_DIR is not set"},
        {{{"VANTLOCK_DATA_DIR", "/d"}, {"VANTLOCK_DB_PORT", "70000"}}, {}, "VANTLOCK_DB_PORT is not a port number"},
        {{{"VANTLOCK_DATA_DIR", "/d"}}, {"--port", "0"}, "--port is not a port number"},
        {{{"VANTLOCK_DATA_DIR", "/d"}}, {"--verbose"}, "unknown argument: --verbose"},
        {{{"VANTLOCK_DATA_DIR", "/d"}, {"VANTLOCK_ENGINE_SETTINGS", "{nope"}}, {}, "not valid JSON"},
        {{{"VANTLOCK_DATA_DIR", "/d"}, {"VANTLOCK_ENGINE_SETTINGS", R"({"HTTP_THREADS": "many"})"}},
         {},
         "HTTP_THREADS must be a whole number"},
        {{{"VANTLOCK_DATA_DIR", "/d"}, {"VANTLOCK_ENGINE_SETTINGS", R"({"CONTROL_DATABASE": "Robert\"; --"})"}},
         {},
         "not a usable database name"},
        {{{"VANTLOCK_DATA_DIR", "/d"}, {"VANTLOCK_ENGINE_SETTINGS", R"({"TEMPLATE_DATABASE": "vantlock_control"})"}},
         {},
         "must differ"},
        {{{"VANTLOCK_DATA_DIR", "/d"}, {"VANTLOCK_ENGINE_SETTINGS", R"({"LOG_LEVEL": "loud"})"}}, {}, "LOG_LEVEL"},
    };
    for (const auto &c : cases) {
        const auto config = load(c.env, c.args);
        // ASSERT ends the test at the first accepted case, since there would be no error() to
        // read.
        ASSERT_FALSE(config) << c.error_part;
        EXPECT_NE(config.error().find(c.error_part), std::string::npos) << config.error();
    }
}

} // namespace
} // namespace vantlock::api
