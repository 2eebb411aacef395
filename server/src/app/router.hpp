#pragma once

#include "http/http_types.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantlock::api {

class RequestContext;

using Handler = std::function<Response(RequestContext &)>;

// What a route reads as its body: JSON (the default) or a multipart upload streamed to disk.
enum class BodyKind { Json, Multipart };

// The three workspace prefixes of the REST API: /api/v1/client/<ws>/, /api/v2/client/<ws>/ and
// /cet/api/v1/client/<ws>/.
enum class WorkspacePrefix { V1, V2, Cet };

struct RouteOptions {
    BodyKind body = BodyKind::Json;
};

struct Route {
    Method method = Method::Get;
    std::string pattern;
    std::vector<std::string> param_names; // in path order
    Handler handler;
    BodyKind body = BodyKind::Json;
    bool workspace = false; // behind a workspace prefix: the workspace gate runs first
};

enum class MatchKind { Found, MethodNotAllowed, NotFound };

struct RouteMatch {
    MatchKind kind = MatchKind::NotFound;
    const Route *route = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<Method> allowed; // for MethodNotAllowed
};

// A segment trie of every route. Patterns are "/"-separated; "{name}" matches one non-empty segment. A
// literal segment wins over a parameter, with backtracking when the literal branch has no route. HEAD is
// answered by GET routes. Paths match with and without a trailing "/".
class Router {
public:
    Router();
    ~Router();
    Router(const Router &) = delete;
    Router &operator=(const Router &) = delete;
    Router(Router &&) = delete;
    Router &operator=(Router &&) = delete;

    void add(Method method, std::string_view pattern, Handler handler, RouteOptions options = {});
    void add_workspace(Method method, WorkspacePrefix prefix, std::string_view relative, Handler handler,
                       RouteOptions options = {});

    RouteMatch match(Method method, const std::vector<std::string> &segments) const;
    const std::vector<std::unique_ptr<Route>> &routes() const { return m_routes; }

    // The workspace id when the path lies under one of the workspace prefixes.
    static std::optional<std::string> workspace_of(const std::vector<std::string> &segments);

private:
    struct Node;
    void insert(std::unique_ptr<Route> route);

    std::unique_ptr<Node> m_root;
    std::vector<std::unique_ptr<Route>> m_routes;
};

} // namespace vantlock::api
