#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::users {

// POST users/set-password: the caller's own password, with the current one as proof; ends the forced change.
void set_own_password(Services &services, RequestContext &ctx);
// GET users/<id>/: the caller's own profile, or another user's with "USERS_EDIT".
nlohmann::json read_profile(Services &services, RequestContext &ctx);
// PATCH users/<id>/: the profile fields anyone may change on their own record; another user's, and roles,
// only with "USERS_EDIT". Answers the saved profile.
nlohmann::json update_profile(Services &services, RequestContext &ctx);

} // namespace vantlock::api::users
