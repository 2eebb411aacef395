#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vantlock::api {
struct Services;
class RequestContext;
} // namespace vantlock::api

namespace vantlock::api::users {

// POST users/invite/: invites a person and mails them the accept link; with `resend=true`, mails the link of
// a pending invitation again (same key, so links already copied keep working).
void create_invitation(Services &services, RequestContext &ctx);
// GET users/invite/: pending invitations, `limit`/`offset` paged, with their keys.
nlohmann::json list_invitations(Services &services, RequestContext &ctx);
// DELETE users/invite/<id>: withdraws a pending invitation.
void withdraw_invitation(Services &services, RequestContext &ctx);
// GET users/accept-invite/?code=...: what the accept screen shows.
nlohmann::json read_invitation(Services &services, RequestContext &ctx);
// POST users/accept-invite/: the invitee chooses a password (no sign-in), or, with `code` alone, someone with
// "INVITES_CREATE" accepts on the invitee's behalf and a temporary password goes to the invitee by mail.
void accept_invitation(Services &services, RequestContext &ctx);

// The link of the invitation mail: the front-end's own address with its hash route.
std::string invitation_link(std::string_view origin, std::string_view workspace, std::string_view key);

} // namespace vantlock::api::users
