#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vantlock::api::local {

// The body of POST api/v1/local/workspaces/: the company and the person who becomes its administrator.
struct CreationRequest {
    std::string company;
    std::string first_name;
    std::string last_name;
    std::string email;
    std::string password;
    std::string company_size;
};

// Validates the body; throws ApiError 400 "invalid" with one message per problem field.
CreationRequest parse_creation_request(const nlohmann::json &body);

// A deliberately plain check: one "@", a non-empty local part, a dotted domain, no blanks or control
// characters, at most 254 bytes.
bool plausible_email(std::string_view email);

} // namespace vantlock::api::local
