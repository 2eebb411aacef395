#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::users {

// GET users/roles: every role of the workspace as {id, text}, in the workspace's role order. Any signed-in
// user may read it: profiles show role ids, and this turns them into names.
nlohmann::json list_roles(Services &services, RequestContext &ctx);

} // namespace vantlock::api::users
