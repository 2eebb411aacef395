/*
 * Builds and searches the route trie. add and add_workspace build a Route, and insert walks its
 * pattern segments, creating a literal child or the node's single parameter child at each step.
 * The end node's slot for the method points at the Route, while m_routes owns it. match runs
 * find_node twice: first it needs a route for the wanted method, then any route at all, which
 * tells Found, MethodNotAllowed and NotFound apart. Parameter names come from the pattern and
 * values from the path, paired by position.
 */
#include "app/router.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace vantlock::api {

namespace {

// Every Method value must fall below this count; method_index casts the enum directly, and
// routes.at throws std::out_of_range for anything larger.
constexpr std::size_t kMethodCount = 7;

std::size_t method_index(Method method) {
    return static_cast<std::size_t>(method);
}

// Empty parts are dropped, so "/a//b/" and "a/b" both give {"a", "b"}.
std::vector<std::string> split_pattern(std::string_view pattern) {
    std::vector<std::string> parts;
    while (!pattern.empty()) {
        const auto slash = pattern.find('/');
        const auto part = pattern.substr(0, slash);
        if (!part.empty()) {
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        pattern.remove_prefix(slash + 1);
    }
    return parts;
}

// A name needs at least one character, so "{}" counts as a literal segment.
bool is_param(std::string_view part) {
    return part.size() > 2 && part.front() == '{' && part.back() == '}';
}

std::string_view prefix_pattern(WorkspacePrefix prefix) {
    switch (prefix) {
    case WorkspacePrefix::V2:
        return "/api/v2/client/{ws}/";
    case WorkspacePrefix::Cet:
        return "/cet/api/v1/client/{ws}/";
    case WorkspacePrefix::V1:
        break;
    }
    return "/api/v1/client/{ws}/";
}

} // namespace

struct Router::Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
    // A node has one parameter child, so "/x/{id}" and "/x/{name}" share a node; each Route keeps
    // its own parameter names.
    std::unique_ptr<Node> param;
    std::array<const Route *, kMethodCount> routes{};

    [[nodiscard]] bool has_any() const {
        return std::ranges::any_of(routes, [](const Route *route) { return route != nullptr; });
    }
};

Router::Router() : m_root(std::make_unique<Node>()) {}
Router::~Router() = default;

void Router::add(Method method, std::string_view pattern, Handler handler, RouteOptions options) {
    auto route = std::make_unique<Route>();
    route->method = method;
    route->pattern = std::string(pattern);
    route->handler = std::move(handler);
    route->body = options.body;
    insert(std::move(route));
}

void Router::add_workspace(Method method, WorkspacePrefix prefix, std::string_view relative, Handler handler,
                           RouteOptions options) {
    // Strips leading slashes so the stored pattern joins the prefix's trailing "/" with a single
    // slash.
    while (!relative.empty() && relative.front() == '/') {
        relative.remove_prefix(1);
    }
    auto route = std::make_unique<Route>();
    route->method = method;
    route->pattern = std::string(prefix_pattern(prefix)) + std::string(relative);
    route->handler = std::move(handler);
    route->body = options.body;
    route->right = options.right;
    route->workspace = true;
    insert(std::move(route));
}

void Router::insert(std::unique_ptr<Route> route) {
    // HEAD is served by GET routes in match, so neither method can take a slot.
    if (route->method == Method::Head || route->method == Method::Options) {
        throw std::logic_error("HEAD and OPTIONS are answered by the server itself: " + route->pattern);
    }
    Node *node = m_root.get();
    for (const auto &part : split_pattern(route->pattern)) {
        if (is_param(part)) {
            // "{ws}" is stored as "ws".
            route->param_names.push_back(part.substr(1, part.size() - 2));
            if (!node->param) {
                node->param = std::make_unique<Node>();
            }
            node = node->param.get();
            continue;
        }
        auto &child = node->literals[part];
        if (!child) {
            child = std::make_unique<Node>();
        }
        node = child.get();
    }
    auto &slot = node->routes.at(method_index(route->method));
    // Patterns that differ only in parameter names reach the same node, so GET "/a/{x}" and GET
    // "/a/{y}" count as a duplicate.
    if (slot != nullptr) {
        throw std::logic_error("route registered twice: " + std::string(method_name(route->method)) + " " +
                               route->pattern);
    }
    slot = route.get();
    m_routes.push_back(std::move(route));
}

namespace {

// Depth-first search that tries the literal child before the parameter child. For GET "/a/b" and
// GET "/a/{id}/c", the path a/b/c fails under literal "b", then succeeds through the parameter
// with values ["b"]. push_back and pop_back keep values matching the parameters on the returned
// path.
template <typename NodeT, typename Predicate>
const NodeT *find_node(const NodeT &node, const std::vector<std::string> &segments, std::size_t index,
                       std::vector<std::string> &values, const Predicate &accept) {
    if (index == segments.size()) {
        return accept(node) ? &node : nullptr;
    }
    const auto &segment = segments[index];
    if (auto literal = node.literals.find(segment); literal != node.literals.end()) {
        if (const auto *found = find_node(*literal->second, segments, index + 1, values, accept)) {
            return found;
        }
    }
    // A parameter never matches an empty segment.
    if (node.param && !segment.empty()) {
        values.push_back(segment);
        if (const auto *found = find_node(*node.param, segments, index + 1, values, accept)) {
            return found;
        }
        values.pop_back();
    }
    return nullptr;
}

} // namespace

RouteMatch Router::match(Method method, const std::vector<std::string> &segments) const {
    const auto wanted = method == Method::Head ? Method::Get : method;
    RouteMatch result;
    std::vector<std::string> values;
    const auto *node = find_node(*m_root, segments, 0, values,
                                 [&](const Node &n) { return n.routes.at(method_index(wanted)) != nullptr; });
    if (node != nullptr) {
        const auto *route = node->routes.at(method_index(wanted));
        result.kind = MatchKind::Found;
        result.route = route;
        // Bounded by both sizes, so a mismatch in count never reads past either vector.
        for (std::size_t i = 0; i < values.size() && i < route->param_names.size(); ++i) {
            result.params.emplace_back(route->param_names[i], std::move(values[i]));
        }
        return result;
    }
    // The second search accepts a node with a route for any method; the values it gathers are not
    // used.
    values.clear();
    node = find_node(*m_root, segments, 0, values, [](const Node &n) { return n.has_any(); });
    if (node == nullptr) {
        return result;
    }
    result.kind = MatchKind::MethodNotAllowed;
    // Allowed methods are listed in enum order.
    for (std::size_t i = 0; i < kMethodCount; ++i) {
        if (const auto *route = node->routes.at(i); route != nullptr) {
            result.allowed.push_back(route->method);
        }
    }
    return result;
}

// Reads the segments directly, without the trie. For example, ["api", "v2", "client", "w1",
// "users"] gives "w1".
std::optional<std::string> Router::workspace_of(const std::vector<std::string> &segments) {
    if (segments.size() >= 4 && segments[0] == "api" && (segments[1] == "v1" || segments[1] == "v2") &&
        segments[2] == "client") {
        return segments[3];
    }
    if (segments.size() >= 5 && segments[0] == "cet" && segments[1] == "api" && segments[2] == "v1" &&
        segments[3] == "client") {
        return segments[4];
    }
    return std::nullopt;
}

} // namespace vantlock::api
