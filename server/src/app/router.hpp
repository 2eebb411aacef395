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

// Who may call a workspace route. Every workspace route declares it at its registration, so the table of
// rights is the list of registrations.
enum class Audience {
    Public,   // before sign-in: login, refresh, reset, invitations
    SignedIn, // a valid access token of this workspace
};

// Whether a call changes shared data. A write is refused to a "VIEW_ONLY" seat. By default GET is a read
// and every other method a write; POSTs that only read (queries with a body) say so.
enum class Effect { ByMethod, Read, Write };

struct Right {
    Audience audience = Audience::SignedIn;
    std::string_view permission{}; // an AREA_ACTION code the caller must hold (administrators hold all)
    Effect effect = Effect::ByMethod;
    // The path parameter that names a user, for routes on a user's own record: the caller's own id makes
    // the call personal (no permission needed, allowed on a view-only seat, like any own setting); anyone
    // else's makes it an ordinary call under `permission` and `effect`.
    std::string_view owner_param{};
};

namespace rights {
inline constexpr Right open{Audience::Public};
inline constexpr Right signed_in{};
inline constexpr Right personal_write{Audience::SignedIn, {}, Effect::Read}; // own settings, own password
inline constexpr Right read_post{Audience::SignedIn, {}, Effect::Read};
constexpr Right with(std::string_view permission) {
    return {Audience::SignedIn, permission, Effect::ByMethod};
}
constexpr Right own_or(std::string_view owner_param, std::string_view permission) {
    return {Audience::SignedIn, permission, Effect::ByMethod, owner_param};
}
} // namespace rights

struct RouteOptions {
    BodyKind body = BodyKind::Json;
    Right right{};
};

struct Route {
    Method method = Method::Get;
    std::string pattern;
    std::vector<std::string> param_names; // in path order
    Handler handler;
    BodyKind body = BodyKind::Json;
    bool workspace = false; // behind a workspace prefix: the workspace gate runs first
    Right right{};          // workspace routes only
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
