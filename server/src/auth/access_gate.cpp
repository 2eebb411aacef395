/*
 * Authenticates and authorizes workspace requests. The bearer token is taken from the headers and
 * checked by the token signer. The caller's seat, admin flag and permission codes then come from
 * the caller cache, or from one query on a leased workspace connection whose result is put into
 * the cache. The route's right is checked against a view-only seat and the permission list, unless
 * the route targets the caller's own record. Last, the User-Hierarchy header is narrowed to the
 * users the caller may view, and the results go into the request context; each refusal is thrown
 * as an ApiError.
 */
#include "auth/access_gate.hpp"

#include "app/router.hpp"
#include "auth/caller_cache.hpp"
#include "auth/token_signer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "http/api_error.hpp"
#include "http/user_hierarchy.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

namespace vantlock::api {

namespace {

// A 401 whose message is copied into the `detail` field as well, so clients reading either field
// see the same text.
ApiError unauthorized(std::string code, std::string message) {
    ApiError error(401, std::move(code), std::move(message));
    error.with("detail", error.message());
    return error;
}

} // namespace

ApiError missing_permission(std::string_view permission) {
    ApiError error(403, "forbidden", "Your role doesn't allow this (" + std::string(permission) + ").");
    error.with("permission", std::string(permission));
    return error;
}

// Returns nullopt when the header is absent, uses another scheme, or carries the scheme alone. The
// scheme is matched without regard to case.
std::optional<std::string_view> bearer_token(const HeaderMap &headers) {
    const auto value = headers.get("Authorization");
    if (!value) {
        return std::nullopt;
    }
    const auto text = trim(*value);
    constexpr std::string_view scheme = "Bearer ";
    // The text is trimmed, so "Bearer   " shrinks to "Bearer" (6 characters) and fails the size
    // test. Any text longer than 7 characters ends in a non-space, which leaves a non-empty token
    // after the second trim.
    if (text.size() <= scheme.size() || !iequals(text.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    return trim(text.substr(scheme.size()));
}

namespace {

// ByMethod lets the HTTP method decide: GET and HEAD read, while any other method (POST, PUT,
// DELETE) counts as a write.
bool is_write(const RequestContext &ctx, const Right &right) {
    switch (right.effect) {
    case Effect::Read:
        return false;
    case Effect::Write:
        return true;
    case Effect::ByMethod:
        break;
    }
    return ctx.method != Method::Get && ctx.method != Method::Head;
}

// A NULL license means no seat; the exact text VIEW_ONLY is view-only; any other licence text is a
// full seat.
Seat seat_of(const pqxx::field &field) {
    if (field.is_null()) {
        return Seat::None;
    }
    const auto text = std::string_view(field.c_str(), field.size());
    return text == "VIEW_ONLY" ? Seat::ViewOnly : Seat::Full;
}

// The caller's row and rights in one statement; `session` also says whether that sign-in is still open
// (some token of its family neither revoked nor expired).
constexpr std::string_view kCallerQuery =
    "SELECT u.email, u.license, "
    "       EXISTS (SELECT 1 FROM user_roles r WHERE r.user_id = u.id AND r.role_id = 'ADMIN') AS admin, "
    "       array_to_json(ARRAY("
    "           SELECT p.code FROM permissions p "
    "           WHERE EXISTS (SELECT 1 FROM user_roles r WHERE r.user_id = u.id AND r.role_id = 'ADMIN') "
    "              OR EXISTS (SELECT 1 FROM user_roles r JOIN role_permissions rp ON rp.role_id = r.role_id "
    "                         WHERE r.user_id = u.id AND rp.code = p.code) "
    "           ORDER BY p.position))::text, "
    "       $2::text IS NULL OR EXISTS (SELECT 1 FROM refresh_tokens t WHERE t.family = $2::uuid "
    "           AND t.user_id = u.id AND t.revoked_at IS NULL AND t.expires_at > now()) "
    "FROM users u WHERE u.id = $1 AND u.is_active";

// Columns are read by position in the order kCallerQuery selects them. Column 3 is a JSON array of
// permission codes in `position` order; for an administrator it holds every code.
Caller caller_of(const pqxx::row &row, long long user_id) {
    Caller caller;
    caller.id = user_id;
    caller.email = row[0].as<std::string>();
    caller.seat = seat_of(row[1]);
    caller.admin = row[2].as<bool>();
    for (const auto &code : nlohmann::json::parse(row[3].as<std::string>())) {
        caller.permissions.push_back(code.get<std::string>());
    }
    return caller;
}

// A route on a user's own record, called by that user.
bool own_target(const RequestContext &ctx, const Right &right, long long caller_id) {
    // Routes without an owner parameter never count as personal. A missing, non-numeric or
    // different id also fails, so only an exact match of the caller's id passes.
    if (right.owner_param.empty()) {
        return false;
    }
    const auto id = parse_unsigned(ctx.param(right.owner_param));
    return id && *id == static_cast<unsigned long long>(caller_id);
}

} // namespace

std::optional<Caller> load_caller(pqxx::transaction_base &tx, long long user_id) {
    // A NULL session makes column 4 true without looking at refresh tokens, so this path checks
    // only that the user exists and is active.
    const auto rows = tx.exec_params(std::string(kCallerQuery), user_id, std::optional<std::string>());
    if (rows.empty()) {
        return std::nullopt;
    }
    return caller_of(rows[0], user_id);
}

// The caller always comes first and is never repeated from the header. For example, caller 7 with
// header ids 9, 7, abc, 3 asks the database about 9 and 3 only.
std::vector<long long> resolve_viewing_scope(pqxx::transaction_base &tx, const Caller &caller,
                                             std::optional<std::string_view> header) {
    std::vector<long long> scope{caller.id};
    if (!header) {
        return scope;
    }
    std::vector<long long> wanted;
    for (const auto &text : decode_user_hierarchy(*header)) {
        long long id = 0;
        const auto *end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, id);
        // The whole text must parse as a positive integer: "12x", "0" and "-4" are all dropped.
        if (error == std::errc() && next == end && id > 0 && id != caller.id) {
            wanted.push_back(id);
        }
    }
    if (wanted.empty()) {
        return scope;
    }
    // WITH ORDINALITY keeps header order through the join. $3 lets an administrator see any active
    // user; everyone else is limited to members of groups they manage.
    const auto rows =
        tx.exec_params("SELECT u.id FROM jsonb_array_elements_text($1::jsonb) WITH ORDINALITY AS w (id, n) "
                       "JOIN users u ON u.id = w.id::bigint "
                       "WHERE u.is_active AND ($3 OR EXISTS ("
                       "    SELECT 1 FROM group_members m JOIN user_groups g ON g.id = m.group_id "
                       "    WHERE m.user_id = u.id AND g.manager_id = $2)) "
                       "ORDER BY w.n",
                       nlohmann::json(wanted).dump(), caller.id, caller.admin);
    for (const auto &row : rows) {
        scope.push_back(row[0].as<long long>());
    }
    return scope;
}

void AccessGate::check(RequestContext &ctx) const {
    // A request with no route, a route outside any workspace, or a public route passes without a
    // token.
    if (ctx.route == nullptr || !ctx.route->workspace || ctx.route->right.audience == Audience::Public) {
        return;
    }
    authorize(ctx, ctx.route->right);
}

void AccessGate::authorize(RequestContext &ctx, const Right &right) const {
    const auto &workspace = ctx.current_workspace();
    const auto token = bearer_token(ctx.headers);
    if (!token) {
        throw unauthorized("not_authenticated", "Authentication credentials were not provided.");
    }
    const auto claims = m_tokens.verify_access(*token);
    // The session must look like a UUID because the query casts it to uuid. Malformed text would
    // make the statement fail instead of giving a 401.
    if (!claims || claims->workspace != workspace.id || !looks_like_uuid(claims->session)) {
        throw unauthorized("token_not_valid", "The access token is invalid or has expired.");
    }
    // The lease is held in an optional so that at most one connection is taken per request. The
    // User-Hierarchy read reuses it after a cache miss.
    std::optional<ConnectionPool::Lease> lease;
    auto caller = m_callers.find(workspace.id, claims->user_id, claims->session);
    if (!caller) {
        lease.emplace(m_pools.lease(workspace.database));
        // One statement, no transaction around it: the gate runs on every request.
        pqxx::nontransaction read(**lease);
        const auto rows = read.exec_params(std::string(kCallerQuery), claims->user_id, claims->session);
        if (rows.empty()) {
            throw unauthorized("token_not_valid", "This account is no longer active.");
        }
        // Column 4 is false when no refresh token of the session's family is still unrevoked and
        // unexpired. Only callers who pass this check are cached, so a hit implies the session was
        // open when it was stored.
        if (!rows[0][4].as<bool>()) {
            throw unauthorized("token_not_valid", "This session has ended; please sign in again.");
        }
        caller = caller_of(rows[0], claims->user_id);
        m_callers.store(workspace.id, claims->user_id, claims->session, *caller);
    }
    // A personal route skips both the view-only check and the permission check.
    const bool personal = own_target(ctx, right, caller->id);
    if (!personal && is_write(ctx, right) && caller->seat == Seat::ViewOnly) {
        ApiError error(403, "view_only",
                       "Your seat is view-only: you can explore everything but not create, "
                       "edit, delete or send.");
        if (!right.permission.empty()) {
            error.with("permission", std::string(right.permission));
        }
        throw error;
    }
    if (!personal && !right.permission.empty() && !caller->holds(right.permission)) {
        throw missing_permission(right.permission);
    }
    // Without the header, the scope is just the caller, and no connection is leased on a cache
    // hit.
    if (const auto header = ctx.headers.get("User-Hierarchy")) {
        if (!lease) {
            lease.emplace(m_pools.lease(workspace.database));
        }
        pqxx::nontransaction read(**lease);
        ctx.viewing_scope = resolve_viewing_scope(read, *caller, header);
    } else {
        ctx.viewing_scope = {caller->id};
    }
    ctx.session = claims->session;
    ctx.caller = std::move(caller);
}

} // namespace vantlock::api
