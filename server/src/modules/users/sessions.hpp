#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::users {

// POST users/login/: tokens and the user record, or 400 for wrong credentials (the same answer whether or
// not the account exists), 429 while throttled.
nlohmann::json sign_in(Services &services, RequestContext &ctx);
// POST users/token/refresh/: the next access and refresh token. A refresh token works once; presenting it
// again revokes every token descended from the same sign-in.
nlohmann::json refresh_session(Services &services, RequestContext &ctx);
// POST users/logout/: revokes the sign-in the refresh token belongs to (when it is the caller's).
void sign_out(Services &services, RequestContext &ctx);

} // namespace vantlock::api::users
