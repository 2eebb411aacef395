#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock::api::thirdparty {

// Reads one environment variable; the tests hand in their own.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

// GET thirdparty/status: for every connector, whether this workspace is connected to it and whether this
// machine has the OAuth client its sign-in needs: {key: {isConnected, isRevoked, configured, env, connectedAt}},
// `env` naming the environment variables still missing. No connection can be made yet, so none is connected.
nlohmann::json connector_status(const EnvironmentReader &environment);

// The process's own environment.
std::optional<std::string> process_environment(std::string_view name);

} // namespace vantlock::api::thirdparty
