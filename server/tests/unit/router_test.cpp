/*
 * Tests for Router: routes are registered with add or add_workspace, and match takes the path
 * segments from parse_target and answers Found with the route and its captured params,
 * MethodNotAllowed with the allowed methods, or NotFound. The fixture registers literal and
 * parameter patterns that overlap, so match has to prefer a literal segment and still fall back to
 * a parameter branch when only that branch goes deeper. Workspace routes sit under fixed prefixes
 * and capture the workspace segment as the param "ws", which Router::workspace_of also reads on
 * its own.
 */
#include "app/router.hpp"
#include "http/request_context.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vantlock::api {
namespace {

// The handler writes only its own name into the body, so run can tell from the body which route
// matched.
Handler named(std::string name) {
    return [name](RequestContext &) {
        Response response;
        response.body = name;
        return response;
    };
}

// parse_target's result is dereferenced unchecked, because every path used in these tests is
// expected to parse.
std::vector<std::string> segments_of(const std::string &path) {
    return parse_target(path)->segments;
}

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        router.add(Method::Get, "/users/{id}", named("user"));
        router.add(Method::Get, "/users/me", named("me"));
        router.add(Method::Get, "/users/{id}/roles", named("roles of"));
        router.add(Method::Get, "/users/me/settings", named("my settings"));
        router.add(Method::Patch, "/users/{user_id}", named("patch user"));
        router.add(Method::Get, "/files/{name}/raw", named("raw"));
        router.add_workspace(Method::Get, WorkspacePrefix::V1, "boards", named("v1 boards"));
        router.add_workspace(Method::Post, WorkspacePrefix::V2, "events", named("v2 events"));
        router.add_workspace(Method::Get, WorkspacePrefix::Cet, "metrics/{id}", named("cet metric"));
    }

    // Turns a match into one string: the handler's body when a route is found, otherwise "405" or
    // "404". Params are appended as key=value; in the order match.params yields them, so the
    // expectations fix that order, e.g. "ws=acme;id=9;".
    std::string run(Method method, const std::string &path, std::string *params = nullptr) {
        auto match = router.match(method, segments_of(path));
        if (match.kind != MatchKind::Found) {
            return match.kind == MatchKind::MethodNotAllowed ? "405" : "404";
        }
        if (params != nullptr) {
            for (const auto &[key, value] : match.params) {
                *params += key + "=" + value + ";";
            }
        }
        RequestContext ctx;
        return match.route->handler(ctx).body;
    }

    Router router;
};

// Beyond the literal-first order, the cases fix further rules. A trailing slash is ignored. HEAD
// is answered by the GET route. %2F is decoded to / inside one segment and does not split it. An
// empty segment matches no parameter. A workspace route answers only under the prefix it was added
// with.
TEST_F(RouterTest, MatchesLiteralsBeforeParametersAndBacktracks) {
    struct Case {
        Method method;
        std::string path;
        std::string expected;
        std::string params;
    };
    const Case cases[] = {
        {Method::Get, "/users/me", "me", ""},
        {Method::Get, "/users/me/", "me", ""},
        {Method::Get, "/users/42", "user", "id=42;"},
        // "me" is a literal child, but only the parameter branch has .../roles: backtrack into it.
        {Method::Get, "/users/me/roles", "roles of", "id=me;"},
        {Method::Get, "/users/me/settings", "my settings", ""},
        {Method::Get, "/users/7/settings", "404", ""},
        {Method::Patch, "/users/7", "patch user", "user_id=7;"},
        {Method::Head, "/users/7", "user", "id=7;"},
        {Method::Get, "/files/a%2Fb/raw", "raw", "name=a/b;"},
        {Method::Get, "/users//roles", "404", ""},
        {Method::Get, "/users", "404", ""},
        {Method::Get, "/api/v1/client/acme/boards/", "v1 boards", "ws=acme;"},
        {Method::Get, "/api/v2/client/acme/boards", "404", ""},
        {Method::Post, "/api/v2/client/acme/events", "v2 events", "ws=acme;"},
        {Method::Get, "/cet/api/v1/client/acme/metrics/9", "cet metric", "ws=acme;id=9;"},
    };
    for (const auto &c : cases) {
        std::string params;
        EXPECT_EQ(run(c.method, c.path, &params), c.expected) << c.path;
        if (c.expected != "404" && c.expected != "405") {
            EXPECT_EQ(params, c.params) << c.path;
        }
    }
}

// A known path with a method it lacks gives MethodNotAllowed, listing Get then Patch. A path
// nothing matches gives NotFound whatever the method.
TEST_F(RouterTest, WrongMethodOnAKnownPathNamesTheAllowedOnes) {
    const auto match = router.match(Method::Delete, segments_of("/users/5"));
    ASSERT_EQ(match.kind, MatchKind::MethodNotAllowed);
    EXPECT_EQ(match.allowed, (std::vector<Method>{Method::Get, Method::Patch}));
    EXPECT_EQ(router.match(Method::Post, segments_of("/nowhere")).kind, MatchKind::NotFound);
}

// A second Get on the same shape counts as a duplicate, even though its parameter has another
// name. OPTIONS cannot be registered at all. A new method on an existing pattern is accepted.
TEST_F(RouterTest, RefusesDuplicatesAndMethodsTheServerAnswersItself) {
    EXPECT_THROW(router.add(Method::Get, "/users/{other}", named("dup")), std::logic_error);
    EXPECT_THROW(router.add(Method::Options, "/x", named("options")), std::logic_error);
    EXPECT_NO_THROW(router.add(Method::Delete, "/users/{id}", named("delete")));
}

// workspace_of is static and reads the workspace only under the api v1, api v2 and cet api v1
// prefixes; the segment after "client" is the workspace, even when nothing follows it. api v3, cet
// api v2 and paths without "client" give nullopt.
TEST(RouterWorkspaceTest, FindsTheWorkspaceOfEveryPrefix) {
    struct Case {
        std::string path;
        std::optional<std::string> workspace;
    };
    const Case cases[] = {
        {"/api/v1/client/acme/boards", "acme"},      {"/api/v2/client/acme/events", "acme"},
        {"/cet/api/v1/client/acme/x", "acme"},       {"/api/v1/client/acme", "acme"},
        {"/api/v3/client/acme/x", std::nullopt},     {"/api/v1/local/workspaces", std::nullopt},
        {"/cet/api/v2/client/acme/x", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Router::workspace_of(segments_of(c.path)), c.workspace) << c.path;
    }
}

} // namespace
} // namespace vantlock::api
