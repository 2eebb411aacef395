// Connector status: a connector that signs in by OAuth is configured only when both halves of its client are
// set to something; the missing ones are named.
#include "modules/thirdparty/connector_status.hpp"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace vantlock::api::thirdparty {
namespace {

TEST(ConnectorStatus, ConfiguredOnlyWithBothHalvesOfTheClient) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        bool configured;
        nlohmann::json env;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, false, {"VANTLOCK_HUBSPOT_CLIENT_ID", "VANTLOCK_HUBSPOT_CLIENT_SECRET"}},
        {"the id only", {{"VANTLOCK_HUBSPOT_CLIENT_ID", "abc"}}, false, {"VANTLOCK_HUBSPOT_CLIENT_SECRET"}},
        {"a blank secret",
         {{"VANTLOCK_HUBSPOT_CLIENT_ID", "abc"}, {"VANTLOCK_HUBSPOT_CLIENT_SECRET", "  "}},
         false,
         {"VANTLOCK_HUBSPOT_CLIENT_SECRET"}},
        {"both",
         {{"VANTLOCK_HUBSPOT_CLIENT_ID", "abc"}, {"VANTLOCK_HUBSPOT_CLIENT_SECRET", "s3cret"}},
         true,
         nlohmann::json::array()},
    };
    for (const auto &c : cases) {
        const auto status = connector_status([&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.environment.find(std::string(name));
            return found == c.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
        EXPECT_EQ(status["hubspot"]["configured"], c.configured) << c.name;
        EXPECT_EQ(status["hubspot"]["env"], c.env) << c.name;
        // Another connector's client is not this one's.
        EXPECT_EQ(status["zendesk"]["configured"], false) << c.name;
        EXPECT_EQ(status["s3"]["configured"], true) << c.name;
    }
}

} // namespace
} // namespace vantlock::api::thirdparty
