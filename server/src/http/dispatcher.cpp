/*
 * Runs each request in two phases. admit works from the request line and headers alone. It checks
 * Host and Origin, refuses chunked or unparsable lengths, parses the target, answers OPTIONS,
 * looks up the workspace, routes, runs the caller gate and decides how the body is read; it
 * returns a final response to stop or nullopt to go on. handle then serves a static file or calls
 * the route handler, turning every exception into a JSON error. Every response passes through
 * finish, so the CORS headers set in check_sender reach refusals too.
 */
#include "http/dispatcher.hpp"

#include "app/logging.hpp"
#include "app/router.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/access_policy.hpp"
#include "http/api_error.hpp"
#include "http/json_body.hpp"
#include "http/static_files.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api {

namespace {

// Sent in preflight answers; under CORS a browser refuses the real request if it uses a header
// outside this list.
constexpr std::string_view kAllowedRequestHeaders =
    "Accept, Accept-Language, Authorization, Content-Type, User-Hierarchy, X-Requested-With";
constexpr std::string_view kAllowedMethods = "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS";

// Paths the API owns: an unknown one answers JSON 404 and is never looked up among the static files.
bool api_namespace(const std::vector<std::string> &segments) {
    return !segments.empty() && (segments[0] == "api" || segments[0] == "cet" || segments[0] == "ze-vuv");
}

// Example: {Get, Post} gives "GET, HEAD, POST, OPTIONS", and an empty list gives "OPTIONS".
std::string allow_header(const std::vector<Method> &methods) {
    std::string text;
    for (const auto method : methods) {
        text += text.empty() ? "" : ", ";
        text += method_name(method);
        if (method == Method::Get) {
            text += ", HEAD";
        }
    }
    return text + (text.empty() ? "OPTIONS" : ", OPTIONS");
}

bool valid_workspace_id(std::string_view id) {
    // Only 1 to 63 characters from lowercase letters, digits, '-' and '_'. Any other id is
    // answered as missing without calling the lookup.
    return !id.empty() && id.size() <= 63 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

} // namespace

Dispatcher::Dispatcher(const Router &router, const AccessPolicy &access, const StaticFiles &static_files,
                       WorkspaceLookup workspaces, RequestGate gate, DispatchLimits limits)
    : m_router(router), m_access(access), m_static(static_files), m_workspaces(std::move(workspaces)),
      m_gate(std::move(gate)), m_limits(limits) {}

std::optional<Response> Dispatcher::refuse(RequestContext &ctx, int status, std::string code, std::string message,
                                           bool body_pending) {
    return refuse(ctx, ApiError(status, std::move(code), std::move(message)), body_pending);
}

std::optional<Response> Dispatcher::refuse(RequestContext &ctx, ApiError error, bool body_pending) {
    // On a kept-alive connection the unread body would be parsed as the next request, so such
    // refusals close the connection.
    if (body_pending) {
        error.closing_connection();
    }
    auto response = error.to_response();
    finish(ctx, response);
    return response;
}

std::optional<Response> Dispatcher::admit(RequestContext &ctx, BodyPlan &plan) const {
    const auto transfer_encoding = ctx.headers.get("Transfer-Encoding");
    const auto length_text = ctx.headers.get("Content-Length");
    // A missing Content-Length counts as 0, and one present but not a number gives nullopt.
    const auto length = length_text ? parse_unsigned(trim(*length_text)) : std::optional<unsigned long long>(0);
    // Body bytes may follow when the transfer is chunked, the length does not parse, or the length
    // is above 0. Example: a GET with Content-Length: 5 counts as pending.
    const bool body_pending = transfer_encoding.has_value() || !length || *length > 0;

    // The sender is checked before the length rules, so a foreign Host or Origin is refused even
    // when the request is malformed.
    if (auto refused = check_sender(ctx, body_pending)) {
        return refused;
    }
    if (transfer_encoding) {
        return refuse(ctx, 411, "length_required",
                      "Request bodies must be sent with a Content-Length; chunked uploads are not accepted.", true);
    }
    if (!length) {
        return refuse(ctx, 400, "invalid_content_length", "The Content-Length header is not a number.", true);
    }
    // A target that fails to parse carries its own ApiError, which is returned as is.
    auto parsed = parse_target(ctx.target);
    if (!parsed) {
        return refuse(ctx, parsed.error(), body_pending);
    }
    ctx.path = std::move(parsed->path);
    ctx.segments = std::move(parsed->segments);
    ctx.query = std::move(parsed->query);

    // OPTIONS is answered for any path before the workspace gate and routing, so a preflight never
    // reaches the caller gate.
    if (ctx.method == Method::Options) {
        return preflight(ctx, body_pending);
    }
    if (auto missing = gate_workspace(ctx, body_pending)) {
        return missing;
    }
    auto match = m_router.match(ctx.method, ctx.segments);
    if (match.kind == MatchKind::MethodNotAllowed) {
        auto response = *refuse(ctx, 405, "method_not_allowed",
                                std::string(method_name(ctx.method)) + " is not allowed on " + one_line(ctx.path) + ".",
                                body_pending);
        // The Allow header lists what the route does accept, built by allow_header.
        response.headers.set("Allow", allow_header(match.allowed));
        return response;
    }
    if (match.kind == MatchKind::NotFound) {
        // Only GET or HEAD outside the API prefixes falls through to static files. The route stays
        // null, which is how handle tells such requests apart.
        const bool static_candidate = (ctx.method == Method::Get || ctx.method == Method::Head) && m_static.enabled() &&
                                      !api_namespace(ctx.segments);
        if (!static_candidate) {
            return refuse(ctx, 404, "not_found",
                          "There is no " + std::string(method_name(ctx.method)) + " " + one_line(ctx.path) + " here.",
                          body_pending);
        }
        // plan.read stays None, so a body sent with a static GET is never read and the connection
        // closes afterwards.
        plan.close_after = body_pending;
        return std::nullopt;
    }
    // The route and params are stored before the gate because gate_caller reads ctx.route and
    // receives the whole context.
    ctx.route = match.route;
    ctx.params = std::move(match.params);
    if (auto refused = gate_caller(ctx, body_pending)) {
        return refused;
    }
    // Dereferencing is sound here because the unparsable length was refused above.
    return plan_body(ctx, *length, plan);
}

std::optional<Response> Dispatcher::check_sender(RequestContext &ctx, bool body_pending) const {
    if (!m_access.host_allowed(ctx.headers.get("Host"))) {
        return refuse(ctx, 400, "host_not_allowed",
                      "This server answers only to 127.0.0.1 and localhost on its own port.", body_pending);
    }
    if (const auto origin = ctx.headers.get("Origin")) {
        if (!m_access.origin_allowed(*origin)) {
            return refuse(ctx, 403, "origin_not_allowed",
                          "Requests from the origin " + one_line(*origin) + " are not allowed.", body_pending);
        }
        // The trimmed origin is echoed back. finish later copies these fields from
        // ctx.response_headers into every response for this request.
        ctx.response_headers.set("Access-Control-Allow-Origin", std::string(trim(*origin)));
        ctx.response_headers.set("Vary", "Origin");
        ctx.response_headers.set("Access-Control-Expose-Headers", "Content-Disposition");
    }
    return std::nullopt;
}

std::optional<Response> Dispatcher::preflight(RequestContext &ctx, bool body_pending) {
    Response response = empty_response(204);
    response.headers.set("Allow", std::string(kAllowedMethods));
    if (ctx.headers.has("Origin")) {
        response.headers.set("Access-Control-Allow-Methods", std::string(kAllowedMethods));
        response.headers.set("Access-Control-Allow-Headers", std::string(kAllowedRequestHeaders));
        response.headers.set("Access-Control-Max-Age", "600");
    }
    // An OPTIONS request with a body is answered without reading it, so the connection closes.
    response.close_connection = body_pending;
    finish(ctx, response);
    return response;
}

// The workspace gate comes before routing and, later, before the token check: a missing workspace must read
// as missing, whatever else is wrong with the request.
std::optional<Response> Dispatcher::gate_workspace(RequestContext &ctx, bool body_pending) const {
    // Paths with no workspace segment skip this gate.
    const auto workspace_id = Router::workspace_of(ctx.segments);
    if (!workspace_id) {
        return std::nullopt;
    }
    std::optional<WorkspaceRef> workspace;
    // An invalid id skips the lookup and falls through to the 404 below.
    if (valid_workspace_id(*workspace_id)) {
        try {
            workspace = m_workspaces(*workspace_id);
        } catch (const std::exception &error) {
            log_error("workspace lookup failed: " + one_line(error.what()));
            return refuse(ctx, 503, "database_unavailable", "The database is not reachable.", body_pending);
        }
    }
    if (workspace) {
        ctx.workspace = std::move(workspace);
        return std::nullopt;
    }
    ApiError error(404, "workspace_missing",
                   "Workspace \"" + one_line(*workspace_id) + "\" does not exist on this machine.");
    // The body carries the message twice, under "message" and under the extra key "error".
    error.with("error", error.message());
    if (body_pending) {
        error.closing_connection();
    }
    auto response = error.to_response();
    finish(ctx, response);
    return response;
}

// Before the body is read: a refused caller never gets to upload anything.
std::optional<Response> Dispatcher::gate_caller(RequestContext &ctx, bool body_pending) const {
    // Routes not marked as workspace routes skip the gate.
    if (!ctx.route->workspace) {
        return std::nullopt;
    }
    // ApiError has no default constructor, so a value is built up front and each catch branch
    // below overwrites it.
    ApiError refusal(500, "server_error", "Something went wrong on the server.");
    try {
        m_gate(ctx);
        return std::nullopt;
    } catch (const ApiError &error) {
        refusal = error;
    } catch (const DatabaseBusy &error) {
        log_warn(std::string("gate ") + ctx.path + ": " + error.what());
        refusal = ApiError::unavailable("database_busy", "The server is busy; try again in a moment.");
    } catch (const std::exception &error) {
        log_error(std::string("gate ") + ctx.path + " failed: " + one_line(error.what()));
        refusal = ApiError::unavailable("database_unavailable", "The database is not reachable.");
    }
    if (body_pending) {
        refusal.closing_connection();
    }
    auto response = refusal.to_response();
    finish(ctx, response);
    return response;
}

std::optional<Response> Dispatcher::plan_body(RequestContext &ctx, unsigned long long length, BodyPlan &plan) const {
    // Example: a GET with Content-Length 10 sets close_after, while a POST with length 0 reads
    // nothing and leaves it false.
    if (!method_has_body(ctx.method) || length == 0) {
        plan.close_after = length > 0; // a GET with a body: answered, but the body is never read
        return std::nullopt;
    }
    plan.length = length;
    const auto kind = classify_content_type(ctx.headers.get("Content-Type"));
    // A route whose body kind is Json needs application/json, and every other body kind is treated
    // as an upload that needs multipart.
    if (ctx.route->body == BodyKind::Json) {
        if (kind != ContentKind::Json) {
            return refuse(ctx, 415, "unsupported_media_type",
                          "Send the request body as JSON with the header Content-Type: application/json.", true);
        }
        // The declared length is checked before any byte is read, and plan.limit carries the same
        // cap to whoever reads the body.
        if (length > m_limits.json_body) {
            return refuse(
                ctx, 413, "payload_too_large",
                "The request body is larger than the " + std::to_string(m_limits.json_body) + " bytes allowed.", true);
        }
        plan.read = BodyRead::Json;
        plan.limit = m_limits.json_body;
        return std::nullopt;
    }
    if (kind != ContentKind::Multipart) {
        return refuse(ctx, 415, "unsupported_media_type", "Send the upload as multipart/form-data.", true);
    }
    if (length > m_limits.upload) {
        return refuse(ctx, 413, "payload_too_large",
                      "The upload is larger than the " + std::to_string(m_limits.upload) + " bytes allowed.", true);
    }
    plan.read = BodyRead::Multipart;
    plan.limit = m_limits.upload;
    return std::nullopt;
}

Response Dispatcher::handle(RequestContext &ctx) const {
    Response response;
    try {
        // A null route means admit let the request through as a static-file candidate.
        if (ctx.route == nullptr) {
            auto file = m_static.serve(ctx.segments);
            response = file ? std::move(*file)
                            : ApiError::not_found("not_found", "There is no file " + one_line(ctx.path) + " here.")
                                  .to_response();
        } else {
            // An empty body on a JSON route leaves no parsed JSON set, instead of failing to
            // parse.
            if (ctx.route->body == BodyKind::Json && !ctx.body.empty()) {
                ctx.set_json(parse_json_body(ctx.body));
            }
            response = ctx.route->handler(ctx);
        }
    } catch (const ApiError &error) {
        response = error.to_response();
    } catch (const DatabaseBusy &error) {
        log_warn(std::string("request ") + ctx.path + ": " + error.what());
        response = ApiError::unavailable("database_busy", "The server is busy; try again in a moment.").to_response();
    } catch (const pqxx::broken_connection &error) {
        log_error(std::string("request ") + ctx.path + ": database connection failed: " + one_line(error.what()));
        response = ApiError::unavailable("database_unavailable", "The database is not reachable.").to_response();
    } catch (const std::exception &error) {
        log_error(std::string("request ") + std::string(method_name(ctx.method)) + " " + ctx.path +
                  " failed: " + one_line(error.what()));
        // The client gets a generic 500, and the detail goes only to the log above.
        response = ApiError(500, "server_error", "Something went wrong on the server.").to_response();
    }
    finish(ctx, response);
    return response;
}

void Dispatcher::finish(const RequestContext &ctx, Response &response) {
    for (const auto &[name, value] : ctx.response_headers.fields()) {
        // Fields the response already has win, and only missing ones are added, so a handler can
        // set its own value for a CORS field.
        if (!response.headers.has(name)) {
            response.headers.add(name, value);
        }
    }
}

} // namespace vantlock::api
