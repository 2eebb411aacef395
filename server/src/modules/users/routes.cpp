#include "modules/users/routes.hpp"

#include "app/router.hpp"
#include "app/services.hpp"
#include "http/request_context.hpp"
#include "modules/users/account.hpp"
#include "modules/users/invitations.hpp"
#include "modules/users/password_reset.hpp"
#include "modules/users/role_list.hpp"
#include "modules/users/sessions.hpp"

#include <nlohmann/json.hpp>

namespace vantlock::api::users {

void register_routes(Router &router, Services &services) {
    const auto add = [&router](Method method, std::string_view path, Right right, Handler handler) {
        router.add_workspace(method, WorkspacePrefix::V1, path, std::move(handler), {.right = right});
    };
    // Method, path, right, handler: the right is the whole rule the gate applies before the handler runs.
    add(Method::Post, "users/login", rights::open,
        [&services](RequestContext &ctx) { return json_response(200, sign_in(services, ctx)); });
    add(Method::Post, "users/token/refresh", rights::open,
        [&services](RequestContext &ctx) { return json_response(200, refresh_session(services, ctx)); });
    // Open: the refresh token in the body is the proof, so a session whose access token ran out still ends.
    add(Method::Post, "users/logout", rights::open, [&services](RequestContext &ctx) {
        sign_out(services, ctx);
        return empty_response(204);
    });
    add(Method::Post, "users/reset-password", rights::open, [&services](RequestContext &ctx) {
        request_reset(services, ctx);
        return json_response(200, {{"detail", "If that account exists, a reset code was sent to it."}});
    });
    add(Method::Post, "users/reset-password/confirm", rights::open, [&services](RequestContext &ctx) {
        confirm_reset(services, ctx);
        return json_response(200, {{"detail", "Password changed."}});
    });
    add(Method::Post, "users/set-password", rights::personal_write, [&services](RequestContext &ctx) {
        set_own_password(services, ctx);
        return json_response(200, {{"detail", "Password changed."}});
    });
    add(Method::Get, "users/roles", rights::signed_in,
        [&services](RequestContext &ctx) { return json_response(200, list_roles(services, ctx)); });
    // One's own record is personal (a view-only seat keeps it); anyone else's needs "USERS_EDIT", and
    // changing it is an ordinary write.
    add(Method::Get, "users/{id}", rights::own_or("id", "USERS_EDIT"),
        [&services](RequestContext &ctx) { return json_response(200, read_profile(services, ctx)); });
    add(Method::Patch, "users/{id}", rights::own_or("id", "USERS_EDIT"),
        [&services](RequestContext &ctx) { return json_response(200, update_profile(services, ctx)); });

    // Invitations. The list carries the accept keys, so it is as guarded as sending one.
    add(Method::Post, "users/invite", rights::with("INVITES_CREATE"), [&services](RequestContext &ctx) {
        create_invitation(services, ctx);
        return json_response(201, {{"detail", "Invite sent."}});
    });
    add(Method::Get, "users/invite", rights::with("INVITES_CREATE"),
        [&services](RequestContext &ctx) { return json_response(200, list_invitations(services, ctx)); });
    add(Method::Delete, "users/invite/{id}", rights::with("INVITES_DELETE"), [&services](RequestContext &ctx) {
        withdraw_invitation(services, ctx);
        return empty_response(204);
    });
    add(Method::Get, "users/accept-invite", rights::open,
        [&services](RequestContext &ctx) { return json_response(200, read_invitation(services, ctx)); });
    // Open for the invitee, who has no account yet; a signed-in caller accepts on the invitee's behalf, which
    // needs "INVITES_CREATE" and the right to every role of the invitation (checked inside).
    add(Method::Post, "users/accept-invite", rights::open, [&services](RequestContext &ctx) {
        accept_invitation(services, ctx);
        return json_response(200, {{"detail", "Invite accepted."}});
    });
}

} // namespace vantlock::api::users
