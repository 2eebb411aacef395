#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantlock::api::users {

// The password rule of every password a user chooses: the first problem, in the words the sign-in screens
// use, or nullopt. An empty confirmation is not compared.
std::optional<std::string> password_problem(std::string_view password, std::string_view confirmation = {});

// A password-like field of a request body, exactly as sent (never trimmed); "" when missing or not text.
std::string secret_field(const nlohmann::json &body, std::string_view key);

} // namespace vantlock::api::users
