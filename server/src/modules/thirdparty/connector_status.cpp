/*
 * Reports, for each supported connector, whether this machine has the OAuth client settings that
 * connector's sign-in needs. The environment comes through an EnvironmentReader, so the report
 * depends only on that reader's answers. Connectors without a client prefix need no variables.
 */
#include "modules/thirdparty/connector_status.hpp"

#include <array>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace vantlock::api::thirdparty {

namespace {

struct Connector {
    std::string_view key;
    std::string_view client; // prefix of its OAuth client's variables; empty: signs in with keys the user types
};

constexpr std::array kConnectors{
    Connector{"sfdc", "VANTLOCK_SALESFORCE"}, Connector{"s3", ""},
    Connector{"slack", "VANTLOCK_SLACK"},     Connector{"hubspot", "VANTLOCK_HUBSPOT"},
    Connector{"zendesk", "VANTLOCK_ZENDESK"}, Connector{"microsoft-dynamics", "VANTLOCK_DYNAMICS"},
    Connector{"google", "VANTLOCK_GOOGLE"},
};

} // namespace

std::optional<std::string> process_environment(std::string_view name) {
    const auto *value = std::getenv(std::string(name).c_str()); // NOLINT(concurrency-mt-unsafe): read-only here
    // The returned value is copied into a std::string; an unset variable gives nullopt.
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

nlohmann::json connector_status(const EnvironmentReader &environment) {
    auto status = nlohmann::json::object();
    for (const auto &connector : kConnectors) {
        auto missing = nlohmann::json::array();
        if (!connector.client.empty()) {
            for (const std::string_view part : {"_CLIENT_ID", "_CLIENT_SECRET"}) {
                auto name = std::string(connector.client).append(part);
                const auto value = environment(name);
                // A variable that is set but holds only spaces or tabs counts as missing, like an
                // unset one.
                if (!value || value->find_first_not_of(" \t") == std::string::npos) {
                    missing.push_back(std::move(name));
                }
            }
        }
        // With VANTLOCK_SLACK_CLIENT_ID set and the secret unset, "slack" gets configured false
        // and env ["VANTLOCK_SLACK_CLIENT_SECRET"]. "s3" always gets configured true and an empty
        // env.
        status[std::string(connector.key)] = {{"isConnected", false},
                                              {"isRevoked", false},
                                              {"configured", missing.empty()},
                                              {"env", std::move(missing)},
                                              {"connectedAt", nullptr}};
    }
    return status;
}

} // namespace vantlock::api::thirdparty
