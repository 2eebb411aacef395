#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::configuration {

// configuration/workspace: the workspace profile, with `sizes` and `can_edit`.
nlohmann::json read_workspace_profile(Services &services, RequestContext &ctx);
nlohmann::json update_workspace_profile(Services &services, RequestContext &ctx);

// configuration/inactive-email: the monitoring of unanswered customer mail, defaults until first saved.
nlohmann::json read_inactive_email(Services &services, RequestContext &ctx);
nlohmann::json save_inactive_email(Services &services, RequestContext &ctx);

// The customer domains of a text as typed (one per line; commas and blanks also separate): lower case,
// without "@", scheme, "www." or path, duplicates dropped. Entries that are not host names are returned in
// `rejected`.
struct DomainList {
    std::vector<std::string> domains;
    std::vector<std::string> rejected;
};
DomainList parse_domains(std::string_view text);

} // namespace vantlock::api::configuration
