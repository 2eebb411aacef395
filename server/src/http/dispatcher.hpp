#pragma once

#include "http/api_error.hpp"
#include "http/http_types.hpp"
#include "http/request_context.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vantlock::api {

class AccessPolicy;
class Router;
class StaticFiles;

// How the transport must read the body of an admitted request.
enum class BodyRead { None, Json, Multipart };

struct BodyPlan {
    BodyRead read = BodyRead::None;
    std::uint64_t length = 0; // from Content-Length
    std::size_t limit = 0;
    bool close_after = false; // a body the server will not read (GET with a body): do not reuse the connection
};

struct DispatchLimits {
    std::size_t json_body = 0;
    std::size_t upload = 0;
};

using WorkspaceLookup = std::function<std::optional<WorkspaceRef>(std::string_view id)>;
// Checks the caller of a routed workspace request (token, right, viewing scope); throws ApiError to refuse.
using RequestGate = std::function<void(RequestContext &ctx)>;

// The request pipeline, free of transport types. `admit` decides everything the request line and headers
// allow (Host, origin, CORS preflight, length rules, the workspace gate, routing, content type) before a
// byte of the body is read; `handle` runs the handler behind the one error boundary of the server.
class Dispatcher {
public:
    Dispatcher(const Router &router, const AccessPolicy &access, const StaticFiles &static_files,
               WorkspaceLookup workspaces, RequestGate gate, DispatchLimits limits);

    // A response here is final. Refusals of a request whose body stays unread close the connection.
    std::optional<Response> admit(RequestContext &ctx, BodyPlan &plan) const;
    // Runs an admitted request whose body has been read as planned.
    Response handle(RequestContext &ctx) const;
    // Adds the per-request header fields (CORS) to an answer made anywhere in the pipeline.
    static void finish(const RequestContext &ctx, Response &response);

private:
    static std::optional<Response> refuse(RequestContext &ctx, int status, std::string code, std::string message,
                                          bool body_pending);
    static std::optional<Response> refuse(RequestContext &ctx, ApiError error, bool body_pending);
    static std::optional<Response> preflight(RequestContext &ctx, bool body_pending);
    std::optional<Response> check_sender(RequestContext &ctx, bool body_pending) const;
    std::optional<Response> gate_workspace(RequestContext &ctx, bool body_pending) const;
    std::optional<Response> gate_caller(RequestContext &ctx, bool body_pending) const;
    std::optional<Response> plan_body(RequestContext &ctx, unsigned long long length, BodyPlan &plan) const;

    const Router &m_router;
    const AccessPolicy &m_access;
    const StaticFiles &m_static;
    WorkspaceLookup m_workspaces;
    RequestGate m_gate;
    DispatchLimits m_limits;
};

} // namespace vantlock::api
