#pragma once

#include "http/http_types.hpp"

namespace vantlock::api {
struct Services;
} // namespace vantlock::api

namespace vantlock::api::local {

// The server's own report of its configuration, for the System screen.
Response local_status(const Services &services);
// Every workspace whose creation finished: {"workspaces": [{"workspace", "company"}, ...]}.
Response workspace_list(Services &services);

} // namespace vantlock::api::local
