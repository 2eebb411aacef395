#include "auth/access_gate.hpp"

#include "app/router.hpp"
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

ApiError unauthorized(std::string code, std::string message) {
    ApiError error(401, std::move(code), std::move(message));
    error.with("detail", error.message());
    return error;
}

std::optional<std::string_view> bearer_token(const HeaderMap &headers) {
    const auto value = headers.get("Authorization");
    if (!value) {
        return std::nullopt;
    }
    const auto text = trim(*value);
    constexpr std::string_view scheme = "Bearer ";
    if (text.size() <= scheme.size() || !iequals(text.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    return trim(text.substr(scheme.size()));
}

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

Seat seat_of(const pqxx::field &field) {
    if (field.is_null()) {
        return Seat::None;
    }
    const auto text = std::string_view(field.c_str(), field.size());
    return text == "VIEW_ONLY" ? Seat::ViewOnly : Seat::Full;
}

} // namespace

std::optional<Caller> load_caller(pqxx::transaction_base &tx, long long user_id) {
    const auto rows = tx.exec_params(
        "SELECT u.email, u.license, "
        "       EXISTS (SELECT 1 FROM user_roles r WHERE r.user_id = u.id AND r.role_id = 'ADMIN') AS admin, "
        "       array_to_json(ARRAY("
        "           SELECT p.code FROM permissions p "
        "           WHERE EXISTS (SELECT 1 FROM user_roles r WHERE r.user_id = u.id AND r.role_id = 'ADMIN') "
        "              OR EXISTS (SELECT 1 FROM user_roles r JOIN role_permissions rp ON rp.role_id = r.role_id "
        "                         WHERE r.user_id = u.id AND rp.code = p.code) "
        "           ORDER BY p.position))::text "
        "FROM users u WHERE u.id = $1 AND u.is_active",
        user_id);
    if (rows.empty()) {
        return std::nullopt;
    }
    Caller caller;
    caller.id = user_id;
    caller.email = rows[0][0].as<std::string>();
    caller.seat = seat_of(rows[0][1]);
    caller.admin = rows[0][2].as<bool>();
    for (const auto &code : nlohmann::json::parse(rows[0][3].as<std::string>())) {
        caller.permissions.push_back(code.get<std::string>());
    }
    return caller;
}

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
        if (error == std::errc() && next == end && id > 0 && id != caller.id) {
            wanted.push_back(id);
        }
    }
    if (wanted.empty()) {
        return scope;
    }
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
    if (!claims || claims->workspace != workspace.id) {
        throw unauthorized("token_not_valid", "The access token is invalid or has expired.");
    }
    auto lease = m_pools.lease(workspace.database);
    pqxx::read_transaction read(*lease);
    auto caller = load_caller(read, claims->user_id);
    if (!caller) {
        throw unauthorized("token_not_valid", "This account is no longer active.");
    }
    if (is_write(ctx, right) && caller->seat == Seat::ViewOnly) {
        ApiError error(403, "view_only",
                       "Your seat is view-only: you can explore everything but not create, "
                       "edit, delete or send.");
        if (!right.permission.empty()) {
            error.with("permission", std::string(right.permission));
        }
        throw error;
    }
    if (!right.permission.empty() && !caller->holds(right.permission)) {
        throw ApiError(403, "forbidden", "Your role doesn't allow this (" + std::string(right.permission) + ").")
            .with("permission", std::string(right.permission));
    }
    ctx.viewing_scope = resolve_viewing_scope(read, *caller, ctx.headers.get("User-Hierarchy"));
    ctx.caller = std::move(caller);
}

} // namespace vantlock::api
